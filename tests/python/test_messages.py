"""The loader's messages through the Python binding, as ParseWarnings that
name the file and the line.

Run as test_veltplg.py says."""

import os
import sys
import tempfile
import unittest
import warnings

import veltplg
from common import SAMPLE, Files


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


if __name__ == "__main__":
    unittest.main()
