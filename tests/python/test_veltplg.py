"""The Python binding against the built plug-in, on real files.

Run with VELTPLG_PLUGIN naming the plug-in and bindings/python on the path;
the texts below assume a UTF-8 locale (the ctest sets LC_ALL=C.UTF-8)."""

import configparser
import os
import stat
import unittest

import veltplg
from common import SAMPLE, Files


class Mapping(Files):
    # The configparser shape: doc[section][key], in, iteration, len.
    def test_lookups(self):
        path = self.write(SAMPLE)
        # section | key | value (None: KeyError)
        cases = [
            ("Net", "Port", "8080"),
            ("net", "PORT", "8080"),        # names ignore case
            ("Net", "Host", "example.org "),  # as stored: the blank before ";" stays
            ("", "top", "0"),                # keys before the first header
            ("Net", "admin", None),
        ]
        with veltplg.open(path) as doc:
            for section, key, want in cases:
                with self.subTest(section=section, key=key):
                    if want is None:
                        with self.assertRaises(KeyError):
                            doc[section][key]
                        self.assertNotIn(key, doc[section])
                    else:
                        self.assertEqual(doc[section][key], want)
                        self.assertIn(key, doc[section])
            with self.assertRaises(KeyError):
                doc["Nowhere"]
            with self.assertRaises(configparser.NoSectionError):  # configparser's error too
                doc["Nowhere"]

    def test_iteration_and_len(self):
        path = self.write(SAMPLE)
        with veltplg.open(path) as doc:
            self.assertEqual(list(doc), ["Net", "Users"])
            self.assertEqual(len(doc), 2)
            self.assertIn("net", doc)
            self.assertNotIn("Nowhere", doc)
            self.assertEqual(list(doc["Net"]), ["Host", "Port"])
            self.assertEqual(len(doc["Net"]), 2)
            self.assertEqual(dict(doc["Users"]), {"admin": "Ada"})
            doc["Cache"] = {"Size": "64"}        # a section added in the session
            doc.set("Net", "Retry", "3")
            self.assertEqual(list(doc), ["Net", "Users", "Cache"])
            self.assertEqual(list(doc["Net"]), ["Host", "Port", "Retry"])
            self.assertEqual(doc["cache"]["size"], "64")

    def test_nothing_can_be_deleted(self):
        path = self.write(SAMPLE)
        with veltplg.open(path) as doc:
            with self.assertRaisesRegex(TypeError, "cannot be deleted"):
                del doc["Net"]["Port"]
            with self.assertRaisesRegex(TypeError, "cannot be deleted"):
                del doc["Net"]
            self.assertEqual(doc["Net"]["Port"], "8080")


class Reads(Files):
    def test_get_and_fallback(self):
        path = self.write(SAMPLE)
        with veltplg.open(path) as doc:
            self.assertEqual(doc.get("Net", "Port"), "8080")
            self.assertEqual(doc.get("Net", "Nope", fallback="x"), "x")
            self.assertIsNone(doc.get("Nowhere", "Port", fallback=None))
            self.assertEqual(doc["Net"].get("Nope", "d"), "d")
            with self.assertRaises(configparser.NoOptionError):
                doc.get("Net", "Nope")
            with self.assertRaises(configparser.NoSectionError):
                doc.get("Nowhere", "Port")

    def test_typed_getters(self):
        words = ["1", "yes", "true", "on", "0", "no", "false", "off", "YES", "Off"]
        body = "".join("b%d=%s\n" % (i, w) for i, w in enumerate(words))
        path = self.write(("[t]\nint=42\nneg=-7\nfloat=2.5\nbad=maybe\n" + body).encode())
        with veltplg.open(path) as doc:
            # getter | key | expected (an exception class: raised)
            cases = [
                (doc.getint, "int", 42),
                (doc.getint, "neg", -7),
                (doc.getfloat, "float", 2.5),
                (doc.getint, "float", ValueError),
                (doc.getboolean, "bad", ValueError),
                (doc.getint, "missing", configparser.NoOptionError),
            ]
            cases += [(doc.getboolean, "b%d" % i, configparser.ConfigParser.BOOLEAN_STATES[w.lower()])
                      for i, w in enumerate(words)]
            for getter, key, want in cases:
                with self.subTest(getter=getter.__name__, key=key):
                    if isinstance(want, type) and issubclass(want, Exception):
                        with self.assertRaises(want):
                            getter("t", key)
                    else:
                        self.assertEqual(getter("t", key), want)
            self.assertEqual(doc.getint("t", "missing", fallback=5), 5)
            self.assertIs(doc["t"].getboolean("b1"), True)
            self.assertIsNone(doc["t"].getfloat("missing"))

    def test_items_keep_duplicates_in_order(self):
        path = self.write(b"[s]\nk=1\nK=2\nj=3\n[S]\nk=4\n")
        with veltplg.open(path) as doc:
            self.assertEqual(doc.items("s"), [("k", "1"), ("K", "2"), ("j", "3"), ("k", "4")])
            self.assertEqual(doc.options("s"), ["k", "K", "j", "k"])
            self.assertEqual(doc["s"]["k"], "1")        # the first, as the plug-in finds it
            self.assertEqual(list(doc["s"]), ["k", "j"])  # a mapping: each name once
            self.assertEqual(doc.sections(), ["s", "S"])
            self.assertEqual([name for name, _ in doc.items()], ["s"])
            with self.assertRaises(configparser.NoSectionError):
                doc.items("nowhere")

    def test_text_is_the_rendered_bytes(self):
        path = self.write(SAMPLE.replace(b"\r\n", b"\n"))
        with veltplg.open(path) as doc:
            self.assertEqual(doc.text(), b"top=0\r\n[Net]\r\nHost=example.org ; main\r\n"
                                         b"Port=8080\r\n; end of net\r\n[Users]\r\nadmin=Ada\r\n")
            self.assertEqual(doc.text(), doc.text())  # each call gets its own buffer

    def test_long_value_comes_back_whole(self):
        value = "x" * 10000
        path = self.write(b"[s]\nk=" + value.encode() + b"\n")
        with veltplg.open(path) as doc:
            self.assertEqual(doc["s"]["k"], value)

    def test_index_slots(self):
        path = self.write(SAMPLE)
        with veltplg.open(path) as doc:
            self.assertEqual(doc.index("Users"), 1)
            self.assertIsNone(doc.index("users"))  # FindSectionIndex compares exactly
            self.assertEqual(doc.keys_at(0), ["Host", "Port"])
            self.assertTrue(doc.set_at(1, "new", "1"))  # behind admin
            self.assertFalse(doc.set_at(7, "k", "v"))
            self.assertEqual(doc["Users"]["new"], "1")


class Encodings(Files):
    def test_default_is_the_locale_code_page(self):
        path = self.write("[café]\nnaïve=€\n".encode("utf-8"))
        with veltplg.open(path) as doc:
            self.assertEqual(doc.encoding, veltplg.locale_encoding())
            self.assertEqual(doc["café"]["naïve"], "€")
            doc.set("café", "clé", "ü")
            self.assertIn("clé=ü\r\n".encode("utf-8"), doc.text())

    def test_encoding_argument(self):
        path = self.write("[s]\nname=Müller\n".encode("latin-1"))
        with veltplg.open(path, encoding="latin-1") as doc:
            self.assertEqual(doc["s"]["name"], "Müller")
            doc.set("s", "city", "Zürich")
            self.assertIn("city=Zürich".encode("latin-1"), doc.text())
        with veltplg.open(path) as doc:  # not UTF-8: the byte survives as a surrogate
            self.assertEqual(doc["s"]["name"].encode("utf-8", "surrogateescape"), "Müller".encode("latin-1"))

    def test_binary_mode(self):
        path = self.write(b"[s]\nk=\xff\xfe\n")
        with veltplg.open(path, binary=True) as doc:
            self.assertEqual(doc[b"s"][b"k"], b"\xff\xfe")
            self.assertEqual(list(doc), [b"s"])
            self.assertEqual(doc.items(b"s"), [(b"k", b"\xff\xfe")])
            doc.set(b"s", b"j", b"\x80")
            self.assertIn(b"j=\x80\r\n", doc.text())


class Errors(Files):
    def test_line_breaks_are_refused(self):
        path = self.write(SAMPLE)
        cases = [
            ("Net", "Port", "1\n[Evil]\nroot=yes"),
            ("Net", "Port", "1\r"),
            ("Net\n[Evil]", "k", "v"),
            ("Net", "k\r\nroot", "v"),
        ]
        with veltplg.open(path, save=True) as doc:
            for section, key, value in cases:
                with self.subTest(section=section, key=key, value=value):
                    with self.assertRaises(ValueError):
                        doc.set(section, key, value)
                    with self.assertRaises(ValueError):
                        doc[section] = {key: value}
            self.assertNotIn("Evil", doc)
        self.assertNotIn(b"Evil", self.read(path))

    def test_bad_arguments_raise(self):
        path = self.write(SAMPLE)
        with veltplg.open(path) as doc:
            with self.assertRaises(ValueError):
                doc.get("Net", "Po\0rt")
            with self.assertRaises(TypeError):
                doc.get("Net", 5)
        with self.assertRaises(ValueError):
            doc.get("Net", "Port")  # closed

    def test_unreadable_path_raises(self):
        with self.assertRaises(OSError):
            veltplg.open(self.dir)

    def test_failed_saves_raise_oserror(self):
        # how | file bytes (None: none) | OSError subclass or errno | words in the message
        utf16 = "[Net]\r\nPort=8080\r\n".encode("utf-16")
        cases = [
            ("missing folder", os.path.join("no", "such", "x.ini"), None, FileNotFoundError),
            ("UTF-16 file", "u16.ini", utf16, "NUL byte"),
        ]
        for how, name, data, want in cases:
            with self.subTest(how):
                path = os.path.join(self.dir, name)
                if data is not None:
                    self.write(data, name)
                doc = veltplg.open(path, save=True)
                doc.set("Net", "Port", "81")
                if isinstance(want, str):
                    with self.assertRaisesRegex(OSError, want):
                        doc.close()
                else:
                    with self.assertRaises(want):
                        doc.close()
                self.assertTrue(doc.closed)
                if data is not None:
                    self.assertEqual(self.read(path), data)

    def test_exit_of_a_with_block_raises_when_the_save_failed(self):
        with self.assertRaises(FileNotFoundError):
            with veltplg.open(os.path.join(self.dir, "none", "x.ini"), save=True) as doc:
                doc.set("s", "k", "v")

    def test_change_on_disk_is_named(self):
        path = self.write(SAMPLE)
        doc = veltplg.open(path, save=True)
        doc.set("Net", "Port", "81")
        self.write(SAMPLE + b"late=1\r\n")  # another program writes meanwhile
        try:
            doc.close()
        except OSError as e:  # the plug-in refused, or wrote over the change
            self.assertIn("changed on disk since it was read", str(e))
        else:
            self.assertIn(b"Port=81", self.read(path))

    def test_read_only_file(self):
        # Permissions bind only a user other than root: as root, as nobody.
        path = self.write(SAMPLE)
        os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        code = ("import sys, veltplg\n"
                "doc = veltplg.open(sys.argv[1], save=True)\n"
                "doc.set('Net', 'Port', '81')\n"
                "try:\n    doc.close()\nexcept OSError as e:\n    print(type(e).__name__, e.strerror)\n")
        out = self.as_other_user(code, path).strip()
        self.assertTrue(out.startswith("PermissionError not saved: Permission denied"), out)
        self.assertEqual(self.read(path), SAMPLE)


if __name__ == "__main__":
    unittest.main()
