"""The Python binding against the built plug-in, on real files.

Run with VELTPLG_PLUGIN naming the plug-in and bindings/python on the path;
the texts below assume a UTF-8 locale (the ctest sets LC_ALL=C.UTF-8)."""

import os
import shutil
import tempfile
import unittest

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


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veltplg-py-")
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, data, name="t.ini"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()


class Reading(Files):
    def test_get_by_name(self):
        # Names ignore case; values come back as stored, as bytes; None when missing.
        path = self.write(SAMPLE)
        cases = [
            ("Net", "Port", b"8080"),
            ("net", "PORT", b"8080"),
            (b"Net", b"Host", b"example.org "),
            ("", "top", b"0"),
            ("Net", "admin", None),
            ("Nowhere", "Port", None),
        ]
        with veltplg.open(path) as doc:
            for section, key, want in cases:
                with self.subTest(section=section, key=key):
                    self.assertEqual(doc.get(section, key), want)

    def test_listing(self):
        path = self.write(SAMPLE)
        with veltplg.open(path) as doc:
            self.assertEqual(doc.sections(), [b"Net", b"Users"])
            self.assertEqual(doc.keys("Net"), [b"Host", b"Port"])
            self.assertIsNone(doc.keys("net"))  # keys go by exact name
            self.assertEqual(doc.items("Users"), [(b"admin", b"Ada")])
            self.assertEqual(doc.index("Users"), 1)
            self.assertIsNone(doc.index("users"))

    def test_text_is_the_rendered_bytes(self):
        path = self.write(SAMPLE.replace(b"\r\n", b"\n"))
        with veltplg.open(path) as doc:
            self.assertEqual(doc.text(), b"top=0\r\n[Net]\r\nHost=example.org ; main\r\n"
                                         b"Port=8080\r\n; end of net\r\n[Users]\r\nadmin=Ada\r\n")
            self.assertEqual(doc.text(), doc.text())  # each call gets its own buffer

    def test_long_value_comes_back_whole(self):
        value = b"x" * 10000
        path = self.write(b"[s]\nk=" + value + b"\n")
        with veltplg.open(path) as doc:
            self.assertEqual(doc.get("s", "k"), value)

    def test_str_is_encoded_in_the_locale_encoding(self):
        path = self.write("[café]\nnaïve=€\n".encode("utf-8"))
        with veltplg.open(path) as doc:
            self.assertEqual(doc.get("café", "naïve"), "€".encode("utf-8"))
            doc.set("café", "clé", "ü")
            self.assertIn("clé=ü\r\n".encode("utf-8"), doc.text())

    def test_missing_file_is_an_empty_document(self):
        with veltplg.open(os.path.join(self.dir, "none.ini")) as doc:
            self.assertEqual(doc.sections(), [])
            self.assertIsNone(doc.get("a", "b"))

    def test_unreadable_path_raises(self):
        with self.assertRaises(OSError):
            veltplg.open(self.dir)

    def test_bad_arguments_raise(self):
        path = self.write(SAMPLE)
        with veltplg.open(path) as doc:
            with self.assertRaises(ValueError):
                doc.get("Net", "Po\0rt")
            with self.assertRaises(TypeError):
                doc.get("Net", 5)
        with self.assertRaises(ValueError):
            doc.get("Net", "Port")  # closed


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
            doc.set("Net", "Retry", "3")       # appended behind the comment
            doc.set("Cache", "Size", "64")     # a new section at the end
            self.assertTrue(doc.set_at(1, "new", "1"))  # behind admin
            self.assertFalse(doc.set_at(7, "k", "v"))
            rendered = doc.text()
        self.assertEqual(self.read(path), rendered)
        self.assertEqual(rendered, b"top=0\r\n[Net]\r\nHost=example.org ; main\r\nPort=81\r\n"
                                   b"; end of net\r\nRetry=3\r\n[Users]\r\nadmin=Ada\r\nnew=1\r\n"
                                   b"[Cache]\r\nSize=64\r\n")
        with veltplg.open(path) as doc:
            self.assertEqual(doc.get("Cache", "size"), b"64")

    def test_save_creates_a_missing_file(self):
        path = os.path.join(self.dir, "new.ini")
        with veltplg.open(path, save=True) as doc:
            doc.set("s", "k", "v")
        self.assertEqual(self.read(path), b"[s]\r\nk=v\r\n")


class Loading(unittest.TestCase):
    def test_plugin_argument_and_environment(self):
        env = os.environ["VELTPLG_PLUGIN"]
        self.assertEqual(veltplg.load_plugin(env).path, env)
        self.assertIs(veltplg.load_plugin(), veltplg.load_plugin(env))
        with self.assertRaises(OSError):
            veltplg.load_plugin(os.path.join(tempfile.gettempdir(), "no-such-plugin.so"))


if __name__ == "__main__":
    unittest.main()
