"""The plug-in: finding and loading it, and the ctypes view of its table."""

import ctypes
import errno as _errno
import os
import sys
from typing import Any, Callable, Dict, Iterator, Optional, Union

_WINDOWS = sys.platform == "win32"
_PLUGIN_NAME = "VeltPlg.dll" if _WINDOWS else "libVeltPlg.so"

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_H = ctypes.c_void_p
_S = ctypes.c_char_p
_BUF = ctypes.c_char_p
_I32 = ctypes.c_int32
_U32 = ctypes.c_uint32
_I64 = ctypes.c_int64
# The table's calling convention is the C default on every supported target.
_F = ctypes.CFUNCTYPE


class _Table(ctypes.Structure):
    # The sixteen slots of PluginInterface, in slot order.
    _fields_ = [
        ("Create", _F(_H, _S)),
        ("WriteString", _F(_I32, _H, _S, _S, _S)),
        ("GetString", _F(_I32, _H, _S, _S, _BUF, _U32)),
        ("WriteSectionKey", _F(_I32, _H, _S, ctypes.c_void_p, _S)),
        ("GetKeyValueByIndex", _F(_I32, _H, _S, _I32, _BUF, _U32)),
        ("SetValueByIndex", _F(_I32, _H, _I32, _I32, _S)),
        ("GetValueByIndex", _F(_I32, _H, _I32, _I32, _BUF, _U32)),
        ("FindSectionIndex", _F(_I32, _H, _S)),
        ("SaveToBuffer", _F(ctypes.c_void_p, _H, ctypes.POINTER(_U32))),
        ("GetSectionCount", _F(_I32, _H)),
        ("GetKeyCount", _F(_I32, _H, _I32)),
        ("GetSectionName", _F(_I64, _H, _I32, _BUF)),
        ("GetKeyName", _F(_I64, _H, _I32, _I32, _BUF)),
        ("Release", _F(None, _H, _I32)),
        ("GetValue", _F(_I32, _H, _I32, _S, _BUF, _U32)),
        ("SetValue", _F(_I32, _H, _I32, _S, _S)),
    ]


_NAME_BUFFER_SIZE = 260  # what GetSectionName and GetKeyName write into


def _host_free() -> Callable[[int], Any]:
    """The release the library documents for buffers of SaveToBuffer."""
    if _WINDOWS:
        kernel32 = ctypes.WinDLL("kernel32")  # type: ignore[attr-defined]
        kernel32.GetProcessHeap.restype = ctypes.c_void_p
        kernel32.GetProcessHeap.argtypes = []
        kernel32.HeapFree.restype = ctypes.c_int
        kernel32.HeapFree.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p]
        heap = kernel32.GetProcessHeap()
        return lambda p: kernel32.HeapFree(heap, 0, p)
    libc = ctypes.CDLL(None)
    libc.free.restype = None
    libc.free.argtypes = [ctypes.c_void_p]
    return libc.free


class _Plugin:
    def __init__(self, path: str) -> None:
        self.path = path
        self._lib = ctypes.CDLL(path)  # OSError when it cannot be loaded
        try:
            get = self._lib.GetInterface
        except AttributeError:
            raise OSError("%s has no GetInterface" % path) from None
        get.restype = ctypes.POINTER(_Table)
        get.argtypes = []
        table = get()
        if not table:
            raise OSError("%s: GetInterface gave no table" % path)
        self.api = table.contents
        for name, _ in _Table._fields_:
            if not getattr(self.api, name):
                raise OSError("%s: slot %s of the table is empty" % (path, name))
        self.free = _host_free()


_plugins: Dict[str, _Plugin] = {}


def _candidates() -> Iterator[str]:
    env = os.environ.get("VELTPLG_PLUGIN")
    if env:
        yield env
        return
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(os.path.dirname(here), _PLUGIN_NAME)  # installed: lib/veltplg/ beside lib/
    yield os.path.join(here, _PLUGIN_NAME)
    yield os.path.join(here, os.pardir, os.pardir, os.pardir, "build", _PLUGIN_NAME)  # a source tree
    yield _PLUGIN_NAME  # the system's search path


def _load(path: str, origin: Optional[str] = None) -> _Plugin:
    plugin = _plugins.get(path)
    if plugin is None:
        try:
            plugin = _Plugin(path)
        except OSError as e:
            if origin is None:
                raise
            if os.sep in path and not os.path.exists(path):
                raise FileNotFoundError(_errno.ENOENT, "%s names no file" % origin, path) from None
            raise OSError("%s: cannot load %s: %s" % (origin, path, e)) from e
        _plugins[path] = plugin
    return plugin


def load_plugin(path: Optional[PathLike] = None) -> _Plugin:
    """Loads the plug-in (once per path) and returns it.

    Without path it is found as the module's documentation says; when it is
    found nowhere, or VELTPLG_PLUGIN names one that cannot be loaded, the
    OSError names VELTPLG_PLUGIN, the one way to point the package to it."""
    if path is not None:
        return _load(os.fsdecode(os.fspath(path)))
    env = os.environ.get("VELTPLG_PLUGIN")
    if env:
        return _load(env, "VELTPLG_PLUGIN")
    looked = []
    for candidate in _candidates():
        if os.sep not in candidate:
            break
        if os.path.isfile(candidate):
            return _load(candidate)
        looked.append(os.path.normpath(candidate))
    try:
        return _load(_PLUGIN_NAME)
    except OSError as e:
        raise FileNotFoundError(
            _errno.ENOENT,
            "no VeltPlg plug-in found: set VELTPLG_PLUGIN to the path of %s (looked at %s, "
            "then on the system's library path: %s)" % (_PLUGIN_NAME, ", ".join(looked), e)) from None


def _read(call: Callable[[Any, int], int]) -> Optional[bytes]:
    """Calls a slot that copies a text into a buffer with a length.

    Values are cut to fit the buffer, so the buffer grows until the text
    ends well short of its end. Returns bytes, or None when not found."""
    size = 512
    while True:
        buf = ctypes.create_string_buffer(size)
        if not call(buf, size):
            return None
        text = buf.value
        if len(text) + 8 < size or size >= 1 << 31:
            return text
        size *= 4
