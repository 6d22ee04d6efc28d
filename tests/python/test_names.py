"""Names are matched as the plug-in matches them, also where the package
walks the sections itself (`in`, iteration, items, options): in the C.UTF-8
locale the tests run under, in ISO-8859-1 (where "Ä" and "ä" are the same
name) and in Shift-JIS (where a double-byte character is compared whole, its
trail byte "A" no letter). The plug-in's own lookup, GetString, is the
measure: the file gives every section and key a value of its own, so the
value GetString finds tells which one it took."""

import locale
import os
import shutil
import subprocess
import tempfile
import unittest

import veltplg

# Names of one byte that a header or a key holds as they are.
SECTION_BYTES = [b for b in range(0x21, 0x100) if b not in b"[];"]
KEY_BYTES = [b for b in range(0x21, 0x100) if b not in b"[;="]
# Shift-JIS: 83 41 and 83 61 are two characters whose trail bytes are "A"
# and "a"; 82 60 and 82 81 are the full-width A and a.
DOUBLE = [b"\x83\x41", b"\x83\x61", b"\x82\x60", b"\x82\x81", b"\x83\x41X", b"\x83\x61x", b"\x83\x41x", b"X\x83\x41"]


class Names(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.locales = tempfile.mkdtemp(prefix="veltplg-locales-")
        os.environ["LOCPATH"] = cls.locales
        cls.made = {}
        for source, charmap, name in [("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1"), ("ja_JP", "SHIFT_JIS", "ja_JP.SJIS")]:
            subprocess.run(["localedef", "-c", "-i", source, "-f", charmap, os.path.join(cls.locales, name)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cls.made[name] = os.path.isdir(os.path.join(cls.locales, name))

    @classmethod
    def tearDownClass(cls):
        os.environ.pop("LOCPATH", None)
        shutil.rmtree(cls.locales, True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veltplg-py-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def open_under(self, name, data):
        """The file of data opened as bytes with the locale name in force."""
        path = os.path.join(self.dir, "names.ini")
        with open(path, "wb") as f:
            f.write(data)
        if name != "C.UTF-8" and not self.made.get(name):
            self.skipTest("no %s locale here" % name)
        old = locale.setlocale(locale.LC_CTYPE)
        locale.setlocale(locale.LC_CTYPE, name)
        try:
            return veltplg.open(path, binary=True)
        finally:
            locale.setlocale(locale.LC_CTYPE, old)

    def names_of(self, name, byte_list):
        lead = set()
        if name == "ja_JP.SJIS":  # no lone lead bytes, and its own characters
            lead = set(range(0x81, 0xA0)) | set(range(0xE0, 0xFD))
        names = [bytes([b]) for b in byte_list if b not in lead]
        return names + (DOUBLE if name == "ja_JP.SJIS" else [])

    def check_sections(self, name):
        names = self.names_of(name, SECTION_BYTES)
        data = b"".join(b"[%s]\nk=%d\n" % (n, i) for i, n in enumerate(names))
        with self.open_under(name, data) as doc:
            listed = list(doc)
            for i, n in enumerate(names):
                with self.subTest(locale=name, section=n):
                    # The first section the plug-in takes for n.
                    first = int(doc.get(n, b"k"))
                    self.assertIn(n, doc)
                    self.assertTrue(doc.has_section(n))
                    # Iteration lists a name once, where the plug-in first finds it.
                    self.assertEqual(n in listed, first == i)
                    # items() walks every section that matches n.
                    same = [v for k, v in doc.items(n)]
                    self.assertEqual(same[0], b"%d" % first)
                    for v in same:
                        self.assertEqual(int(doc.get(names[int(v)], b"k")), first)

    def check_keys(self, name):
        names = self.names_of(name, KEY_BYTES)
        data = b"[s]\n" + b"".join(b"%s=%d\n" % (n, i) for i, n in enumerate(names))
        with self.open_under(name, data) as doc:
            keys = list(doc[b"s"])
            for i, n in enumerate(names):
                with self.subTest(locale=name, key=n):
                    first = int(doc[b"s"][n])
                    self.assertIn(n, doc[b"s"])
                    self.assertEqual(n in keys, first == i)
            self.assertEqual(len(doc[b"s"]), len(keys))

    def test_sections_utf8(self):
        self.check_sections("C.UTF-8")

    def test_sections_latin1(self):
        self.check_sections("de_DE.ISO-8859-1")

    def test_sections_shift_jis(self):
        self.check_sections("ja_JP.SJIS")

    def test_keys_utf8(self):
        self.check_keys("C.UTF-8")

    def test_keys_latin1(self):
        self.check_keys("de_DE.ISO-8859-1")

    def test_keys_shift_jis(self):
        self.check_keys("ja_JP.SJIS")

    def test_the_issue_s_cases(self):
        # Ä and ä are one section in ISO-8859-1, two in UTF-8; 83 41 and
        # 83 61 are never one, whatever their trail bytes look like.
        data = b"[\xc4]\nk=1\n[\xe4]\nk=2\n"
        with self.open_under("de_DE.ISO-8859-1", data) as doc:
            self.assertEqual((list(doc), doc.items(b"\xe4")), ([b"\xc4"], [(b"k", b"1"), (b"k", b"2")]))
        with self.open_under("C.UTF-8", data) as doc:
            self.assertEqual((list(doc), doc.items(b"\xe4")), ([b"\xc4", b"\xe4"], [(b"k", b"2")]))
        with self.open_under("ja_JP.SJIS", b"[\x83\x41X]\nk=1\n[\x83\x61x]\nk=2\n") as doc:
            self.assertEqual(doc.items(b"\x83\x41x"), [(b"k", b"1")])
            self.assertEqual(list(doc), [b"\x83\x41X", b"\x83\x61x"])
            self.assertEqual(doc.items(b"\x83\x61X"), [(b"k", b"2")])

    def test_a_save_takes_the_locale_again(self):
        # save() loads the file again, under the locale in force then, as the
        # plug-in's new handle does: the package's walks follow it.
        if not self.made.get("de_DE.ISO-8859-1"):
            self.skipTest("no de_DE.ISO-8859-1 locale here")
        doc = self.open_under("C.UTF-8", b"[\xc4]\nk=1\n[\xe4]\nk=2\n")
        self.addCleanup(doc.close, save=False)
        self.assertEqual(list(doc), [b"\xc4", b"\xe4"])
        doc.set(b"\xc4", b"j", b"3")
        old = locale.setlocale(locale.LC_CTYPE)
        locale.setlocale(locale.LC_CTYPE, "de_DE.ISO-8859-1")
        try:
            doc.save()
        finally:
            locale.setlocale(locale.LC_CTYPE, old)
        self.assertEqual(doc.get(b"\xe4", b"k"), b"1")  # the plug-in's lookup: one name now
        self.assertEqual(list(doc), [b"\xc4"])
        self.assertEqual(doc.items(b"\xe4"), [(b"k", b"1"), (b"j", b"3"), (b"k", b"2")])


if __name__ == "__main__":
    unittest.main()
