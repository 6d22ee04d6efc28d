"""The package's check of edit texts against the plug-in itself, on the
table of tests/readback/cases.txt that tests/e2e/readback_test.cpp runs too:
each text is written into a file through the table, saved, loaded again and
read back. A text the check accepts must come back as it was given, one it
refuses must not; and the package's edits refuse exactly those, unless raw."""

import ctypes
import locale
import os
import shutil
import subprocess
import tempfile
import unittest

import veltplg

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, os.pardir, "readback", "cases.txt")
FIXTURE = b"lead=0\r\n[s]\r\nfirst=1\r\nk=old;note\r\n[t]\r\nafter=2\r\n"
ESCAPES = {"\\": b"\\", '"': b'"', "t": b"\t", "n": b"\n", "r": b"\r", "v": b"\v", "f": b"\f"}


def unquote(field):
    """ "text" with C escapes, then optionally *N."""
    assert field.startswith('"'), field
    out = bytearray()
    i = 1
    while field[i] != '"':
        c = field[i]
        if c != "\\":
            out += c.encode("ascii")
            i += 1
        elif field[i + 1] == "x":
            out.append(int(field[i + 2:i + 4], 16))
            i += 4
        else:
            out += ESCAPES[field[i + 1]]
            i += 2
    rest = field[i + 1:].strip()
    return bytes(out) * (int(rest[1:]) if rest else 1)


def read_cases():
    cases = []
    with open(CASES, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            kind, code_page, verdict, text = (part.strip() for part in line.split("|", 3))
            anyway = verdict.endswith("*")
            cases.append((number, kind, code_page, verdict.rstrip("*"), anyway, unquote(text)))
    return cases


class CaseLocales:
    """The locales of the table, made once with localedef (None: cannot)."""

    MADE = {"latin1": ("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1"), "sjis": ("ja_JP", "SHIFT_JIS", "ja_JP.SJIS")}

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="veltplg-locales-")
        os.environ["LOCPATH"] = self.dir
        self.names = {}
        for code_page, (source, charmap, name) in self.MADE.items():
            # -c: Shift-JIS is not ASCII-compatible in every byte; localedef
            # says so and makes the locale all the same.
            subprocess.run(["localedef", "-c", "-i", source, "-f", charmap, os.path.join(self.dir, name)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.names[code_page] = name if os.path.isdir(os.path.join(self.dir, name)) else None

    def close(self):
        os.environ.pop("LOCPATH", None)
        shutil.rmtree(self.dir, True)


class Table:
    """Reads through the plug-in's table: what every host sees."""

    def __init__(self, api, path):
        self.api = api
        self.h = api.Create(os.fsencode(path))
        self.buf = ctypes.create_string_buffer(1 << 17)

    def close(self, save=False):
        self.api.Release(self.h, 1 if save else 0)

    def _text(self, found):
        return self.buf.value if found else None

    def get(self, section, key):
        return self._text(self.api.GetString(self.h, section, key, self.buf, len(self.buf)))

    def snapshot(self):
        leading, k = [], 0
        while self.api.GetKeyValueByIndex(self.h, b"", k, self.buf, len(self.buf)):
            key, _, value = self.buf.value.partition(b"=")
            leading.append((key, value))
            k += 1
        sections = []
        for i in range(self.api.GetSectionCount(self.h)):
            assert self.api.GetSectionName(self.h, i, self.buf) == 0
            name, keys = self.buf.value, []
            for k in range(self.api.GetKeyCount(self.h, i)):
                assert self.api.GetKeyName(self.h, i, k, self.buf) == 0
                key = self.buf.value
                value = self._text(self.api.GetValueByIndex(self.h, i, k, self.buf, len(self.buf)))
                keys.append((key, value))
            sections.append((name, keys))
        return leading, sections


def edits_of(kind, text):
    """The edits that put text into the fixture, and the document that then
    reads back when every text comes back as given; as in readback_test.cpp."""
    leading = [(b"lead", b"0")]
    s = [(b"first", b"1"), (b"k", b"old")]
    sections = [(b"s", s), (b"t", [(b"after", b"2")])]
    if kind == "section":
        if text:
            sections.append((text, [(b"k", b"v")]))
        else:
            leading.append((b"k", b"v"))
        edits = [(text, b"k", b"v")]
    elif kind == "key":
        if text:  # an empty key has no key index
            s.append((text, b"v"))
        edits = [(b"s", text, b"v")]
    else:
        s[:] = [(b"first", text), (b"k", text), (b"new", text)]
        edits = [(b"s", b"first", text), (b"s", b"k", text), (b"s", b"new", text)]
    return edits, (leading, sections)


class ReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cases = read_cases()
        cls.locales = CaseLocales()
        cls.api = veltplg.load_plugin().api

    @classmethod
    def tearDownClass(cls):
        cls.locales.close()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veltplg-py-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.old_locale = locale.setlocale(locale.LC_CTYPE)
        self.addCleanup(locale.setlocale, locale.LC_CTYPE, self.old_locale)

    def each_case(self):
        """(case, where) under the case's locale; cases without one are skipped."""
        skipped = []
        for case in self.cases:
            number, kind, code_page, _, _, text = case
            where = "cases.txt:%d %s %r" % (number, kind, text[:40])
            if code_page != "any":
                name = self.locales.names[code_page]
                if name is None:
                    skipped.append(where)
                    continue
                locale.setlocale(locale.LC_CTYPE, name)
            try:
                yield case, where
            finally:
                locale.setlocale(locale.LC_CTYPE, self.old_locale)
        if skipped:
            print("no locale for %d cases: %s" % (len(skipped), ", ".join(skipped)))

    def test_check_agrees_with_save_and_load(self):
        path = os.path.join(self.dir, "case.ini")
        for (_, kind, _, verdict, anyway, text), where in self.each_case():
            with self.subTest(where):
                self.assertEqual(veltplg.read_back_problem(kind, text) or "same", verdict)
                with open(path, "wb") as f:
                    f.write(FIXTURE)
                edits, want = edits_of(kind, text)
                doc = Table(self.api, path)
                for section, key, value in edits:
                    self.assertEqual(self.api.WriteString(doc.h, section, key, value), 1)
                doc.close(save=True)
                again = Table(self.api, path)
                try:
                    same = again.snapshot() == want and all(again.get(s, k) == v for s, k, v in edits)
                finally:
                    again.close()
                if not anyway:
                    self.assertEqual(same, verdict == "same",
                                     "reads back, but the check refuses it" if same
                                     else "does not read back, but the check accepts it")

    def test_edits_refuse_what_does_not_read_back(self):
        missing = os.path.join(self.dir, "new.ini")
        for (_, kind, _, verdict, _, text), where in self.each_case():
            if b"\0" in text or b"\r" in text or b"\n" in text:
                continue  # refused as before, raw or not (Errors in test_veltplg.py)
            args = {"section": (text, b"k", b"v"), "key": (b"s", text, b"v"), "value": (b"s", b"k", text)}[kind]
            with self.subTest(where), veltplg.open(missing, binary=True) as doc:
                if verdict == "same":
                    doc.set(*args)
                    self.assertEqual(doc.get(args[0], args[1]), args[2])
                    continue
                before = doc.text()
                with self.assertRaisesRegex(ValueError, "the %s .* would not read back as given: it " % kind):
                    doc.set(*args)
                self.assertEqual(doc.text(), before)
                doc.set(*args, raw=True)
                self.assertNotEqual(doc.text(), before)
        with veltplg.open(missing, binary=True, raw=True) as doc:
            doc.set(b"S", b"url", b"http://[::1]:8080/")
            self.assertEqual(doc.text(), b"[S]\r\nurl=http://[::1]:8080/\r\n")

    def test_the_issue_s_injections(self):
        # The mapping, set_at and the document's raw default, on a real file.
        path = os.path.join(self.dir, "users.ini")
        original = b"[User]\r\nname=ada\r\nrole=user\r\n[Guest]\r\nname=x\r\n"
        with open(path, "wb") as f:
            f.write(original)
        with veltplg.open(path, save=True) as doc:
            with self.assertRaisesRegex(ValueError, r"holds \"\[\", which makes its line a section header"):
                doc["User"]["name"] = "x[Admin]"
            with self.assertRaisesRegex(ValueError, r"holds \"\]\", which would end the section name"):
                doc["Guest]x"] = {"name": "y"}
            with self.assertRaisesRegex(ValueError, "which would start an inline comment"):
                doc.set_at(0, "role", "a;b")
            with self.assertRaisesRegex(ValueError, "removes from a key"):
                doc.set_at(0, "my key", "1")
            self.assertTrue(doc.set_at(0, "role", "admin"))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"[User]\r\nname=ada\r\nrole=admin\r\n[Guest]\r\nname=x\r\n")
        with veltplg.open(path, raw=True) as doc:
            doc["User"]["name"] = "x[Admin]"
            self.assertIn(b"name=x[Admin]\r\n", doc.text())

    def test_a_save_and_its_retry_keep_the_rule(self):
        # save() loads the file again, and a save that did not land makes the
        # logged edits again on a new load: raw edits come back raw, and the
        # document still refuses what would not read back.
        folder = os.path.join(self.dir, "conf")
        os.mkdir(folder)
        path = os.path.join(folder, "new.ini")
        doc = veltplg.open(path, binary=True)
        self.addCleanup(doc.close, save=False)
        doc.set(b"S", b"url", b"http://[::1]:8080/", raw=True)
        self.assertTrue(doc.set_at(0, b"note", b"a;b", raw=True))
        want = b"[S]\r\nurl=http://[::1]:8080/\r\nnote=a;b\r\n"
        os.rmdir(folder)
        with self.assertRaises(FileNotFoundError):
            doc.save()
        self.assertEqual(doc.text(), want)
        with self.assertRaisesRegex(ValueError, "would not read back as given"):
            doc.set(b"S", b"k", b"x[y]")
        os.mkdir(folder)
        doc.save()
        with open(path, "rb") as f:
            self.assertEqual(f.read(), want)
        with self.assertRaisesRegex(ValueError, "would not read back as given"):
            doc.set_at(0, b"k", b"x;y")
        doc.close(save=False)
        with veltplg.open(path, binary=True, raw=True) as doc:
            doc.save()
            doc.set(b"S", b"k", b"x[y]")  # a raw document stays raw across its save
            self.assertIn(b"k=x[y]\r\n", doc.text())


if __name__ == "__main__":
    unittest.main()
