"""What the Python binding's tests share: a sample file, a folder of
files for each test, and a run as another user."""

import os
import shutil
import subprocess
import sys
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
