"""The Python binding against the built plug-in, on real files.

Run with VELTPLG_PLUGIN naming the plug-in and bindings/python on the path;
the texts below assume a UTF-8 locale (the ctest sets LC_ALL=C.UTF-8)."""

import configparser
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import warnings

import veltplg

SAMPLE = (
    b"top=0\r\n"
    b"[Net]\r\n"
    b"Host = example.org ; main\r\n"
    b"Port=8080\r\n"
    b"; end of net\r\n"
    b"[Users]\r\n"
    b"admin=Ada\r\n"
)

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(HERE, os.pardir, os.pardir, "bindings", "python")


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veltplg-py-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, data, name="t.ini"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def as_other_user(self, code, *args):
        """Runs code with this Python as a user other than root when the tests
        run as root (permissions bind only such a user); its stdout."""
        command = [sys.executable, "-B", "-c", code] + list(args)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("root, and no setpriv to run as another user")
            os.chmod(self.dir, 0o777)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(veltplg.__file__)))
        probe = command[:command.index("-c") + 1] + ["import veltplg; veltplg.load_plugin()"]
        if subprocess.run(probe, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            self.skipTest("the other user cannot load the package or the plug-in")
        return subprocess.run(command, env=env, check=True, stdout=subprocess.PIPE,
                              universal_newlines=True).stdout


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
        command = [sys.executable, "-B", "-c", code, path]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("root, and no setpriv to run as another user")
            os.chmod(self.dir, 0o777)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(veltplg.__file__)))
        probe = command[:-2] + ["import veltplg; veltplg.load_plugin()"]
        if subprocess.run(probe, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            self.skipTest("the other user cannot load the package or the plug-in")
        out = subprocess.run(command, env=env, check=True, stdout=subprocess.PIPE,
                             universal_newlines=True).stdout.strip()
        self.assertTrue(out.startswith("PermissionError not saved: Permission denied"), out)
        self.assertEqual(self.read(path), SAMPLE)


class Saving(Files):
    # The file changes only when the document was asked to save.
    def test_save_only_when_asked(self):
        cases = [
            ("plain open", dict(), False, False),
            ("save=True", dict(save=True), False, True),
            ("doc.save()", dict(), True, True),
        ]
        for name, kwargs, call_save, saved in cases:
            with self.subTest(name):
                path = self.write(SAMPLE)
                with veltplg.open(path, **kwargs) as doc:
                    doc.set("Net", "Port", "81")
                    if call_save:
                        doc.save()
                self.assertEqual(b"Port=81\r\n" in self.read(path), saved)
                self.assertEqual(self.read(path) == SAMPLE, not saved)

    def test_exception_in_block_does_not_save(self):
        path = self.write(SAMPLE)
        with self.assertRaises(RuntimeError):
            with veltplg.open(path, save=True) as doc:
                doc.set("Net", "Port", "81")
                raise RuntimeError("abandon")
        self.assertEqual(self.read(path), SAMPLE)

    def test_set_then_read_back_from_disk(self):
        path = self.write(SAMPLE)
        with veltplg.open(path, save=True) as doc:
            doc.set("net", "port", b"81")      # replaced in place, key keeps its case
            doc["Net"]["Retry"] = "3"          # appended behind the comment
            doc.set("Cache", "Size", "64")     # a new section at the end
            rendered = doc.text()
        self.assertEqual(self.read(path), rendered)
        self.assertEqual(rendered, b"top=0\r\n[Net]\r\nHost=example.org ; main\r\nPort=81\r\n"
                                   b"; end of net\r\nRetry=3\r\n[Users]\r\nadmin=Ada\r\n"
                                   b"[Cache]\r\nSize=64\r\n")
        with veltplg.open(path) as doc:
            self.assertEqual(doc["Cache"]["size"], "64")

    def test_save_creates_a_missing_file(self):
        path = os.path.join(self.dir, "new.ini")
        with veltplg.open(path, save=True) as doc:
            doc.set("s", "k", "v")
        self.assertEqual(self.read(path), b"[s]\r\nk=v\r\n")

    def test_missing_file_is_an_empty_document(self):
        with veltplg.open(os.path.join(self.dir, "none.ini")) as doc:
            self.assertEqual(list(doc), [])
            self.assertIsNone(doc.get("a", "b", fallback=None))


class SaveNow(Files):
    # save() writes at once, says when it did not land, and the document
    # goes on: more edits, more saves, from any working folder.
    def test_save_writes_at_once_and_the_document_goes_on(self):
        path = self.write(SAMPLE)
        doc = veltplg.open(path)  # no with block, no close(): save() alone must save
        doc.set("Net", "Port", "81")
        doc["Cache"] = {"Size": "64"}
        doc.save()
        first = self.read(path)
        self.assertIn(b"Port=81\r\n", first)
        self.assertTrue(first.endswith(b"[Cache]\r\nSize=64\r\n"))
        self.assertFalse(doc.closed)
        # edit | section, key (read back) | value
        cases = [
            (lambda: doc.set("Net", "Port", "82"), "Net", "Port", "82"),
            (lambda: doc.set("cache", "Ttl", "5"), "Cache", "Ttl", "5"),  # a section added before the save
            (lambda: doc.set("Log", "Level", "info"), "Log", "Level", "info"),  # one added after it
            (lambda: doc.set_at(doc.index("Users"), "guest", "Bob"), "Users", "guest", "Bob"),
        ]
        for edit, section, key, value in cases:
            with self.subTest(section=section, key=key):
                edit()
                doc.save()
                self.assertEqual(doc[section][key], value)
                with veltplg.open(path) as again:  # what a new reader sees
                    self.assertEqual(again[section][key], value)
        self.assertEqual(list(doc), ["Net", "Users", "Cache", "Log"])
        self.assertEqual(self.read(path), doc.text())
        doc.close()
        del doc

    def test_close_after_save_rewrites_only_when_there_are_edits(self):
        # how the document ends | file replaced again at close
        cases = [
            ("close()", lambda doc: doc.close(), False),
            ("edit, close()", lambda doc: (doc.set("Net", "Port", "9"), doc.close()), True),
            ("edit, drop", lambda doc: (doc.set("Net", "Port", "9"), doc.close(save=False)), False),
        ]
        for name, end, rewritten in cases:
            with self.subTest(name):
                path = self.write(SAMPLE)
                doc = veltplg.open(path)
                doc.set("Net", "Port", "81")
                doc.save()
                saved = os.stat(path)
                end(doc)
                now = os.stat(path)
                self.assertEqual((now.st_ino, now.st_mtime_ns) != (saved.st_ino, saved.st_mtime_ns), rewritten)
                self.assertEqual(b"Port=9\r\n" in self.read(path), rewritten)

    def test_save_after_a_change_of_working_folder(self):
        here = os.getcwd()
        self.addCleanup(os.chdir, here)
        first, elsewhere = os.path.join(self.dir, "first"), os.path.join(self.dir, "elsewhere")
        os.mkdir(first)
        os.mkdir(elsewhere)
        self.write(SAMPLE, os.path.join("first", "app.ini"))
        self.write(SAMPLE, os.path.join("elsewhere", "app.ini"))  # same name, other folder
        # how it ends: save() and close(), or the end of a with block
        for how in ["save", "with"]:
            with self.subTest(how):
                os.chdir(first)
                with veltplg.open("app.ini", save=True) as doc:
                    os.chdir(elsewhere)
                    doc.set("Net", "Port", how)
                    if how == "save":
                        doc.save()
                        doc.set("Net", "Retry", "3")
                self.assertIn(b"Port=" + how.encode() + b"\r\n", self.read(os.path.join(first, "app.ini")))
                self.assertEqual(self.read(os.path.join(elsewhere, "app.ini")), SAMPLE)
        self.assertIn(b"Retry=3\r\n", self.read(os.path.join(first, "app.ini")))

    def test_a_folder_that_vanished_raises_and_keeps_the_edits(self):
        folder = os.path.join(self.dir, "conf")
        os.mkdir(folder)
        path = os.path.join(folder, "new.ini")
        doc = veltplg.open(path)
        doc.set("s", "k", "v")
        os.rmdir(folder)
        with self.assertRaises(FileNotFoundError) as caught:
            doc.save()
        self.assertIn("not saved", str(caught.exception))
        self.assertEqual(caught.exception.filename, path)
        self.assertFalse(doc.closed)
        self.assertEqual(doc["s"]["k"], "v")  # the edit is still there to save
        os.mkdir(folder)
        doc.set("s", "j", "w")
        doc.save()
        doc.close()
        self.assertEqual(self.read(path), b"[s]\r\nk=v\r\nj=w\r\n")

    def test_a_change_on_disk_after_the_save_is_not_overwritten(self):
        path = self.write(SAMPLE)
        doc = veltplg.open(path)
        doc.set("Net", "Port", "81")
        doc.save()
        theirs = self.read(path) + b"late=1\r\n"
        self.write(theirs)  # another program writes after our save
        doc.set("Net", "Port", "82")
        with self.assertRaisesRegex(OSError, "changed on disk since it was read"):
            doc.save()
        self.assertTrue(doc.closed)  # its edits belong to a text that is gone
        self.assertEqual(self.read(path), theirs)

    def test_save_refused_by_permissions_raises_as_another_user(self):
        # The folder takes no new file and the file is read-only, for that user.
        ro = os.path.join(self.dir, "ro")
        os.mkdir(ro)
        existing = self.write(SAMPLE, os.path.join("ro", "app.ini"))
        os.chmod(existing, 0o444)
        os.chmod(ro, 0o555)
        self.addCleanup(os.chmod, ro, 0o755)
        code = ("import json, sys, veltplg\n"
                "out = []\n"
                "for path in sys.argv[1:]:\n"
                "    doc = veltplg.open(path)\n"
                "    doc.set('Net', 'Port', '81')\n"
                "    try:\n"
                "        doc.save()\n"
                "        out.append(['saved'])\n"
                "    except OSError as e:\n"
                "        out.append([type(e).__name__, e.strerror, doc.closed, doc['Net']['Port']])\n"
                "        doc.close(save=False)\n"
                "print(json.dumps(out))\n")
        new = os.path.join(ro, "new.ini")
        got = json.loads(self.as_other_user(code, new, existing))
        # error | words | still open | the edit kept
        self.assertEqual(got, [
            ["PermissionError", "not saved: Permission denied", False, "81"],
            ["PermissionError", "not saved: Permission denied", False, "81"],
        ])
        self.assertFalse(os.path.exists(new))
        self.assertEqual(self.read(existing), SAMPLE)


class Messages(Files):
    # The loader's messages become ParseWarnings that name the file and the
    # line from 1, and nothing of them reaches stderr.
    SETUP_CFG = (b"[metadata]\n"
                 b"name = demo\n"
                 b"# a comment\n"
                 b"classifiers =\n"
                 b"    Programming Language :: Python :: 3\n"
                 b"\n"
                 b"    License :: OSI Approved\n"
                 b"; semi\n"
                 b"[options]\n"
                 b"install_requires =\n"
                 b"    requests\n")

    def load_capturing(self, path, **kwargs):
        """Opens and closes path; (the warnings, what reached fd 2)."""
        with tempfile.TemporaryFile() as err:
            sys.stderr.flush()
            saved = os.dup(2)
            os.dup2(err.fileno(), 2)
            try:
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    veltplg.open(path, **kwargs).close()
            finally:
                os.dup2(saved, 2)
                os.close(saved)
            err.seek(0)
            return caught, err.read()

    def test_lines_without_equals_are_warnings(self):
        cases = [
            # file | name given to open | expected (line, text)
            ("setup.cfg", self.SETUP_CFG, [3, 5, 7, 11]),
            ("crlf.ini", self.SETUP_CFG.replace(b"\n", b"\r\n"), [3, 5, 7, 11]),
            ("clean.ini", SAMPLE, []),
            ("first.ini", b"oops\n[s]\nk=v", [1]),
        ]
        for name, data, lines in cases:
            with self.subTest(name):
                path = self.write(data, name)
                caught, err = self.load_capturing(path)
                self.assertEqual(err, b"")
                self.assertEqual([w.category for w in caught], [veltplg.ParseWarning] * len(lines))
                self.assertEqual([str(w.message) for w in caught],
                                 ["%s:%d: line without '=' kept as a keyless item" % (path, n) for n in lines])
                self.assertEqual([(w.message.filename, w.message.lineno) for w in caught],
                                 [(path, n) for n in lines])
                for w in caught:  # reported where the host opened the file
                    self.assertEqual(w.filename, __file__)

    def test_past_the_limit_one_warning_sums_up(self):
        path = self.write(b"[s]\n" + b"".join(b"line %d\n" % i for i in range(150)), "many.ini")
        caught, err = self.load_capturing(path)
        self.assertEqual(err, b"")
        self.assertEqual(len(caught), 101)
        self.assertEqual(str(caught[0].message), "%s:2: line without '=' kept as a keyless item" % path)
        self.assertEqual(str(caught[99].message), "%s:101: line without '=' kept as a keyless item" % path)
        self.assertEqual(str(caught[100].message), "%s: 50 more lines without '=' kept as keyless items" % path)
        self.assertIsNone(caught[100].message.lineno)

    def test_the_path_as_given_and_the_hosts_own_setting_kept(self):
        self.write(self.SETUP_CFG, "setup.cfg")
        here = os.getcwd()
        self.addCleanup(os.chdir, here)
        os.chdir(self.dir)
        os.environ["VELTPLG_MESSAGE_FD"] = "1234"
        self.addCleanup(os.environ.pop, "VELTPLG_MESSAGE_FD", None)
        caught, err = self.load_capturing("setup.cfg")
        self.assertEqual(err, b"")
        self.assertEqual(str(caught[0].message), "setup.cfg:3: line without '=' kept as a keyless item")
        self.assertEqual(os.environ["VELTPLG_MESSAGE_FD"], "1234")

    def test_a_save_warns_no_more(self):
        path = self.write(self.SETUP_CFG, "setup.cfg")
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            doc = veltplg.open(path)
            doc.set("metadata", "version", "1")
            doc.save()
            doc.close()
        self.assertEqual(len(caught), 4)  # the load's, not the new load's after the save


class Typing(Files):
    # Values of a text document are str, of a binary one bytes, for mypy
    # --strict as at run time; the package itself passes it.
    GOOD = """\
import veltplg

with veltplg.open("app.ini") as doc:
    host: str = doc["Net"]["Host"]
    port: int = doc.getint("Net", "Port")
    proxy: "str | None" = doc.get("Net", "Proxy", fallback=None)
    names: "list[str]" = doc.sections()
    pairs: "list[tuple[str, str]]" = doc.items("Net")
    flag: "bool | None" = doc["Net"].getboolean("UseProxy")
    doc["Net"]["Port"] = "81"
    doc.save()
with veltplg.open("app.ini", binary=True) as raw:
    value: bytes = raw[b"Net"][b"Host"]
    keys: "list[bytes]" = list(raw[b"Net"])
section: "veltplg.Section[str]" = veltplg.Document("app.ini")["Net"]
"""
    BAD = """\
import veltplg

with veltplg.open("app.ini") as doc:
    a: bytes = doc["Net"]["Host"]
    b: str = doc.getint("Net", "Port")
with veltplg.open("app.ini", binary=True) as raw:
    c: str = raw[b"Net"][b"Host"]
"""

    def mypy(self, *targets):
        if shutil.which("mypy") is None:
            self.skipTest("no mypy (Debian's package mypy)")
        return subprocess.run(
            ["mypy", "--strict", "--no-error-summary", "--cache-dir", os.path.join(self.dir, "cache")]
            + list(targets), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
            env=dict(os.environ, MYPYPATH=os.path.dirname(os.path.dirname(veltplg.__file__))))

    def test_typed_sample_and_the_package_pass_strict(self):
        good = self.write(self.GOOD.encode(), "good.py")
        done = self.mypy(good, os.path.dirname(veltplg.__file__))
        self.assertEqual((done.returncode, done.stdout), (0, ""))

    def test_wrong_types_are_found(self):
        bad = self.write(self.BAD.encode(), "bad.py")
        done = self.mypy(bad)
        errors = sorted(line.split(":")[1] for line in done.stdout.splitlines() if ": error:" in line)
        self.assertEqual(errors, ["4", "5", "7"], done.stdout)

    def test_the_marker_is_in_the_package(self):
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(veltplg.__file__), "py.typed")))


class Package(Files):
    def test_plugin_argument_and_environment(self):
        env = os.environ["VELTPLG_PLUGIN"]
        self.assertEqual(veltplg.load_plugin(env).path, env)
        self.assertIs(veltplg.load_plugin(), veltplg.load_plugin(env))
        with self.assertRaises(OSError):
            veltplg.load_plugin(os.path.join(tempfile.gettempdir(), "no-such-plugin.so"))

    def run_python(self, code, path, env_plugin=None):
        env = dict(os.environ, PYTHONPATH=path)
        env.pop("VELTPLG_PLUGIN", None)
        if env_plugin:
            env["VELTPLG_PLUGIN"] = env_plugin
        return subprocess.run([sys.executable, "-B", "-c", code], env=env, check=True,
                              stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()

    def test_found_beside_the_plugin_and_overridden_by_the_environment(self):
        # The installed layout: lib/veltplg/ beside lib/libVeltPlg.so.
        lib = os.path.join(self.dir, "lib")
        shutil.copytree(os.path.join(PACKAGE, "veltplg"), os.path.join(lib, "veltplg"))
        plugin = os.path.join(lib, os.path.basename(os.environ["VELTPLG_PLUGIN"]))
        shutil.copy(os.environ["VELTPLG_PLUGIN"], plugin)
        code = "import veltplg; print(veltplg.load_plugin().path)"
        self.assertEqual(self.run_python(code, lib), plugin)
        self.assertEqual(self.run_python(code, lib, os.environ["VELTPLG_PLUGIN"]),
                         os.environ["VELTPLG_PLUGIN"])

    def test_a_plugin_not_found_names_the_variable(self):
        lib = os.path.join(self.dir, "a", "b", "lib")  # no plug-in beside it, nor a build folder above
        shutil.copytree(os.path.join(PACKAGE, "veltplg"), os.path.join(lib, "veltplg"))
        text = self.write(b"not a library", "text.so")
        code = ("import veltplg\n"
                "try:\n    veltplg.load_plugin()\n    print('loaded')\n"
                "except OSError as e:\n    print(type(e).__name__, '|', e)\n")
        # VELTPLG_PLUGIN | error | words in the message
        cases = [
            (os.path.join(self.dir, "none.so"), "FileNotFoundError", "VELTPLG_PLUGIN names no file"),
            (text, "OSError", "VELTPLG_PLUGIN: cannot load " + text),
            (None, "FileNotFoundError", "no VeltPlg plug-in found: set VELTPLG_PLUGIN to the path of"),
        ]
        for env, error, words in cases:
            with self.subTest(env=env):
                out = self.run_python(code, lib, env)
                if env is None and out == "loaded":
                    self.skipTest("a plug-in is installed on the system's library path")
                kind, _, message = out.partition(" | ")
                self.assertEqual(kind, error, out)
                self.assertIn(words, message)

    def test_pip_installs_it_offline(self):
        src = os.path.join(self.dir, "src")
        shutil.copytree(PACKAGE, src, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
        target = os.path.join(self.dir, "site")
        try:
            subprocess.run([sys.executable, "-c", "import setuptools, pip"], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (subprocess.CalledProcessError, OSError):
            self.skipTest("no pip or setuptools for %s" % sys.executable)
        subprocess.run([sys.executable, "-m", "pip", "install", "--no-index", "--no-build-isolation",
                        "--quiet", "--disable-pip-version-check", "--target", target, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       env=dict(os.environ, PIP_ROOT_USER_ACTION="ignore"))
        self.assertTrue(os.path.isfile(os.path.join(target, "veltplg", "py.typed")))
        ini = self.write(b"[Net]\nPort=8080\n")
        code = "import veltplg; print(veltplg.__file__, veltplg.open(%r).getint('net', 'port'))" % ini
        where, port = self.run_python(code, target, os.environ["VELTPLG_PLUGIN"]).split()
        self.assertTrue(where.startswith(target))
        self.assertEqual(port, "8080")


if __name__ == "__main__":
    unittest.main()
