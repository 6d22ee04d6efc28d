"""The loader's messages, routed to this process and told as ParseWarnings."""

import os
import re
import sys
import tempfile
import threading
import warnings
from typing import Any, Callable, Optional, Tuple

from ._plugin import _WINDOWS

# Warnings name the first frame outside the package, wherever in it they start.
_PACKAGE = __name__.rpartition(".")[0]


class ParseWarning(UserWarning):
    """A line of the file that the plug-in read as no key: "FILE:LINE: ...".

    filename is the path as given to open(), lineno the line counted from 1
    (None for the line that sums up the lines past the plug-in's limit)."""

    def __init__(self, message: str, filename: str, lineno: Optional[int]) -> None:
        super().__init__(message)
        self.filename = filename
        self.lineno = lineno


# The plug-in writes each message of a load as one line to the descriptor
# that VELTPLG_MESSAGE_FD names (a HANDLE's value on Windows), read at every
# load. Here it is an in-memory file of this process's own, emptied before
# each load and read after it: a file, unlike a pipe, takes every line. The
# variable is process-wide, so loads take turns while it is set.

_MESSAGE_LINE = re.compile(rb"^Error In \S+ Ln:\d+\s+i = (\d+) count = \d+$")
_MESSAGE_SUMMARY = re.compile(rb"^\.\.\. and (\d+) more lines without '=' \(count = \d+\)$")


class _Messages:
    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.fd: Optional[int] = None
        self._keep: Any = None  # the file object behind fd, where there is one
        if hasattr(os, "register_at_fork"):  # a child must not share the parent's file
            os.register_at_fork(after_in_child=self._forget)

    def _forget(self) -> None:
        self.lock = threading.Lock()
        try:
            if self._keep is not None:
                self._keep.close()
            elif self.fd is not None:
                os.close(self.fd)
        except OSError:
            pass
        self.fd, self._keep = None, None

    def _open(self) -> int:
        if self.fd is None:
            memfd_create = getattr(os, "memfd_create", None)
            if memfd_create is not None:
                try:
                    self.fd = int(memfd_create("veltplg-messages", os.MFD_CLOEXEC))
                except OSError:
                    pass
            if self.fd is None:
                self._keep = tempfile.TemporaryFile(prefix="veltplg-messages-")
                self.fd = int(self._keep.fileno())
        return self.fd

    def _value(self, fd: int) -> str:
        if _WINDOWS:
            import msvcrt

            return str(msvcrt.get_osfhandle(fd))  # type: ignore[attr-defined]
        return str(fd)

    def load(self, create: Callable[[], Any]) -> Tuple[Any, bytes]:
        """Calls create with the messages routed here; its result and the lines."""
        with self.lock:
            try:
                fd = self._open()
                os.ftruncate(fd, 0)
                os.lseek(fd, 0, os.SEEK_SET)
            except OSError:  # no file to route to: the plug-in shows them itself
                return create(), b""
            before = os.environ.get("VELTPLG_MESSAGE_FD")
            os.environ["VELTPLG_MESSAGE_FD"] = self._value(fd)
            try:
                result = create()
            finally:
                if before is None:
                    del os.environ["VELTPLG_MESSAGE_FD"]
                else:
                    os.environ["VELTPLG_MESSAGE_FD"] = before
            chunks = []
            try:
                os.lseek(fd, 0, os.SEEK_SET)
                while True:
                    chunk = os.read(fd, 1 << 16)
                    if not chunk:
                        break
                    chunks.append(chunk)
            except OSError:
                pass
            return result, b"".join(chunks)


_messages = _Messages()


def _inside(module: Optional[str]) -> bool:
    return module is not None and (module == _PACKAGE or module.startswith(_PACKAGE + "."))


def _warn_about(name: str, lines: bytes, encoding: str) -> None:
    """One ParseWarning per message, in the shape "FILE:LINE: what"."""
    level = 2
    frame = sys._getframe(1)
    while frame.f_back is not None and _inside(frame.f_globals.get("__name__")):
        frame, level = frame.f_back, level + 1
    for line in lines.splitlines():
        line = line.rstrip(b"\r")
        if not line:
            continue
        lineno: Optional[int] = None
        match = _MESSAGE_LINE.match(line)
        summary = _MESSAGE_SUMMARY.match(line)
        if match:
            lineno = int(match.group(1)) + 1
            text = "%s:%d: line without '=' kept as a keyless item" % (name, lineno)
        elif summary:
            text = "%s: %s more lines without '=' kept as keyless items" % (name, summary.group(1).decode())
        else:
            text = "%s: %s" % (name, line.decode(encoding, "replace"))
        warnings.warn(ParseWarning(text, name, lineno), stacklevel=level)
