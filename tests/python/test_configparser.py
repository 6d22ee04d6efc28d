"""veltplg next to configparser: equal answers where the two formats agree,
and each side's answer shown where they do not."""

import configparser
import os
import shutil
import tempfile
import unittest

import veltplg

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, os.pardir, os.pardir)
AGREE = [
    os.path.join(HERE, "fixtures", "agree.ini"),
    os.path.join(HERE, "fixtures", "agree-crlf.ini"),
]


def parser(**kwargs):
    p = configparser.ConfigParser(interpolation=None, **kwargs)
    return p


class Agreement(unittest.TestCase):
    def test_same_sections_keys_and_values(self):
        for path in AGREE:
            with self.subTest(os.path.basename(path)):
                cp = parser()
                with open(path, encoding="utf-8") as f:
                    cp.read_file(f)
                with veltplg.open(path) as doc:
                    self.assertEqual(list(doc), cp.sections())
                    self.assertEqual(len(doc), len(cp.sections()))
                    for section in cp.sections():
                        self.assertIn(section, doc)
                        # configparser folds keys to lower case; veltplg keeps them
                        # and finds them ignoring case.
                        self.assertEqual([k.lower() for k in doc[section]], list(cp[section]))
                        for key, value in cp[section].items():
                            self.assertEqual(doc[section][key], value)
                            self.assertEqual(doc.get(section, key), cp.get(section, key))
                        self.assertEqual([(k.lower(), v) for k, v in doc.items(section)],
                                         cp.items(section))

    def test_same_typed_values(self):
        path = AGREE[0]
        cp = parser()
        cp.read(path, encoding="utf-8")
        with veltplg.open(path) as doc:
            for getter, section, key in [("getint", "Net", "Port"), ("getfloat", "Net", "Ratio"),
                                         ("getboolean", "Net", "UseProxy"),
                                         ("getboolean", "General", "StartMinimized")]:
                with self.subTest(getter=getter, key=key):
                    self.assertEqual(getattr(doc, getter)(section, key), getattr(cp, getter)(section, key))
            self.assertEqual(doc.get("Net", "nope", fallback="f"), cp.get("Net", "nope", fallback="f"))
            for missing in [("Nowhere", "Port"), ("Net", "nope")]:
                with self.assertRaises(configparser.Error) as theirs:
                    cp.get(*missing)
                with self.assertRaises(type(theirs.exception)):
                    doc.get(*missing)


class Differences(unittest.TestCase):
    """Each row: the file, what configparser gives, what veltplg gives."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veltplg-cp-")
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, data):
        path = os.path.join(self.dir, "t.ini")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def theirs(self, data, **kwargs):
        cp = parser(**kwargs)
        cp.read_string(data.decode("utf-8"))
        return cp

    def test_comments_are_kept_by_a_save(self):
        data = b"; head\n[s]\n; about k\nk = 1\n"
        cp = self.theirs(data)
        cp.set("s", "k", "2")
        out = os.path.join(self.dir, "cp.ini")
        with open(out, "w") as f:
            cp.write(f)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"[s]\nk = 2\n\n")  # configparser: comments gone
        path = self.write(data)
        with veltplg.open(path, save=True) as doc:
            doc.set("s", "k", "2")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"; head\r\n[s]\r\n; about k\r\nk=2\r\n")  # veltplg: kept

    def test_duplicate_keys_are_kept(self):
        data = b"[s]\nk=1\nk=2\n"
        with self.assertRaises(configparser.DuplicateOptionError):
            self.theirs(data)
        self.assertEqual(self.theirs(data, strict=False)["s"]["k"], "2")  # the last wins
        with veltplg.open(self.write(data)) as doc:
            self.assertEqual(doc["s"]["k"], "1")  # the first, as the plug-in finds it
            self.assertEqual(doc.items("s"), [("k", "1"), ("k", "2")])

    def test_duplicate_sections_are_kept(self):
        data = b"[s]\na=1\n[s]\nb=2\n"
        with self.assertRaises(configparser.DuplicateSectionError):
            self.theirs(data)
        with veltplg.open(self.write(data)) as doc:
            self.assertEqual(doc.sections(), ["s", "s"])
            self.assertEqual(list(doc), ["s"])
            self.assertEqual(doc.items("s"), [("a", "1"), ("b", "2")])
            self.assertEqual(doc["s"]["b"], "2")  # the lookup goes on to the second

    def test_top_level_keys(self):
        data = b"top=0\n[s]\nk=1\n"
        with self.assertRaises(configparser.MissingSectionHeaderError):
            self.theirs(data)
        with veltplg.open(self.write(data)) as doc:
            self.assertEqual(doc[""]["top"], "0")
            self.assertEqual(list(doc), ["s"])

    def test_byte_order_mark(self):
        data = b"\xef\xbb\xbf[s]\nk=1\n"
        with self.assertRaises(configparser.MissingSectionHeaderError):
            self.theirs(data)  # read as UTF-8, not utf-8-sig: the BOM is text
        with veltplg.open(self.write(data)) as doc:
            self.assertEqual(doc["s"]["k"], "1")
            self.assertTrue(doc.text().startswith(b"\xef\xbb\xbf[s]\r\n"))  # and kept

    def test_inline_comments(self):
        data = b"[s]\nk = 1 ; one\n"
        self.assertEqual(self.theirs(data)["s"]["k"], "1 ; one")
        self.assertEqual(self.theirs(data, inline_comment_prefixes=(";",))["s"]["k"], "1")
        with veltplg.open(self.write(data)) as doc:
            self.assertEqual(doc["s"]["k"], "1 ")  # cut at ";", the blank before it kept

    def test_hash_comments(self):
        data = b"[s]\n# note\nk=1\n"
        self.assertEqual(list(self.theirs(data)["s"]), ["k"])
        with veltplg.open(self.write(data)) as doc:
            self.assertEqual(list(doc["s"]), ["k"])  # a keyless item, not a key
            self.assertIn(b"=# note\r\n", doc.text())  # but a save writes it as one

    def test_key_case(self):
        data = b"[s]\nMixedCase=1\n"
        self.assertEqual(list(self.theirs(data)["s"]), ["mixedcase"])
        with veltplg.open(self.write(data)) as doc:
            self.assertEqual(list(doc["s"]), ["MixedCase"])

    def test_section_names_ignore_case(self):
        data = b"[Net]\nPort=1\n"
        self.assertNotIn("net", self.theirs(data))
        with veltplg.open(self.write(data)) as doc:
            self.assertIn("net", doc)

    def test_texts_that_would_not_read_back(self):
        # section | key | value: written by configparser and read back by it
        # (but " padded", which comes back trimmed); refused by veltplg unless raw.
        rows = [
            ("User", "name", "x[Admin]"),
            ("User", "pw", "a;b"),
            ("User", "my key", "1"),
            ("Guest]x", "k", "v"),
            ("User", "pad", " padded"),
        ]
        for section, key, value in rows:
            with self.subTest(section=section, key=key, value=value):
                cp = parser()
                cp[section] = {key: value}
                out = os.path.join(self.dir, "cp.ini")
                with open(out, "w") as f:
                    cp.write(f)
                again = parser()
                again.read(out)
                self.assertEqual(again[section][key], value.strip())
                with veltplg.open(os.path.join(self.dir, "v.ini")) as doc:
                    with self.assertRaisesRegex(ValueError, "would not read back as given"):
                        doc.set(section, key, value)
                    self.assertEqual(doc.text(), b"")

    def test_real_file_with_inline_comments(self):
        path = os.path.join(ROOT, "examples", "app.ini")
        cp = parser(inline_comment_prefixes=(";",))
        cp.read(path, encoding="utf-8")
        with veltplg.open(path) as doc:
            self.assertEqual(list(doc), cp.sections())
            for section in cp.sections():
                for key, value in cp[section].items():
                    # Equal but for the blanks before an inline comment.
                    self.assertEqual(doc[section][key].rstrip(), value)
            self.assertEqual(doc["General"]["Language"], "en-GB ")
            self.assertEqual(cp["General"]["Language"], "en-GB")


if __name__ == "__main__":
    unittest.main()
