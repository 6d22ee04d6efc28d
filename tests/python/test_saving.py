"""The Python binding saving documents, on real files: at the end of a block
or at once, and why a save did not land.

Run as test_veltplg.py says."""

import json
import os
import unittest

import veltplg
from common import SAMPLE, Files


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


if __name__ == "__main__":
    unittest.main()
