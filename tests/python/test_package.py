"""The Python package as a package: its types under mypy --strict, where it
finds the plug-in, and installed with pip.

Run as test_veltplg.py says."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import veltplg
from common import PACKAGE, Files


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
