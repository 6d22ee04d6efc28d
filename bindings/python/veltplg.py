"""Read and edit INI files through the VeltPlg plug-in, with ctypes only.

    import veltplg
    with veltplg.open("app.ini") as doc:
        doc.get("Net", "Port")          # b"8080", or None when missing
    with veltplg.open("app.ini", save=True) as doc:
        doc.set("Net", "Port", "81")    # written back when the block ends

Texts go in as bytes or str and come out as bytes: the library works on byte
strings in the process's code page (the locale's encoding), so str arguments
are encoded with it, and paths with os.fsencode.

The plug-in is found, in this order: the plugin argument, the environment
variable VELTPLG_PLUGIN, libVeltPlg.so (VeltPlg.dll) beside this module, the
build folder of a source tree (../../build), and the system's library path.
"""

import builtins
import ctypes
import locale
import os
import sys

__all__ = ["Document", "open", "load_plugin"]
__version__ = "1.0.0"  # the project's version; the build checks it

_WINDOWS = sys.platform == "win32"
_PLUGIN_NAME = "VeltPlg.dll" if _WINDOWS else "libVeltPlg.so"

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


def _host_free():
    """The release the library documents for buffers of SaveToBuffer."""
    if _WINDOWS:
        kernel32 = ctypes.WinDLL("kernel32")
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
    def __init__(self, path):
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
        self.free = _host_free()


_plugins = {}


def _candidates():
    env = os.environ.get("VELTPLG_PLUGIN")
    if env:
        yield env
        return
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, _PLUGIN_NAME)
    yield os.path.join(here, os.pardir, os.pardir, "build", _PLUGIN_NAME)
    yield _PLUGIN_NAME  # the system's search path


def load_plugin(path=None):
    """Loads the plug-in (once per path) and returns it."""
    if path is None:
        for candidate in _candidates():
            if os.sep in candidate and not os.path.isfile(candidate):
                continue
            path = candidate
            break
    path = os.fspath(path)
    plugin = _plugins.get(path)
    if plugin is None:
        plugin = _plugins[path] = _Plugin(path)
    return plugin


def _encoding():
    getencoding = getattr(locale, "getencoding", None)  # Python 3.11+
    return getencoding() if getencoding else locale.getpreferredencoding(False)


def _text(value):
    """bytes for the library: str is encoded in the locale's encoding."""
    if isinstance(value, str):
        value = value.encode(_encoding(), "surrogateescape")
    elif isinstance(value, (bytearray, memoryview)):
        value = bytes(value)
    elif not isinstance(value, bytes):
        raise TypeError("expected str or bytes, not %s" % type(value).__name__)
    if b"\0" in value:
        raise ValueError("text holds a NUL byte")
    return value


def _index(value):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("an index is an int")
    if not -2**31 <= value < 2**31:
        raise OverflowError("index out of the 32-bit range")
    return value


def _read(call):
    """Calls a slot that copies a text into a buffer with a length.

    Values are cut to fit the buffer, so the buffer grows until the text
    ends well short of its end. Returns bytes, or None when not found."""
    size = 4096
    while True:
        buf = ctypes.create_string_buffer(size)
        if not call(buf, size):
            return None
        text = buf.value
        if len(text) + 8 < size or size >= 1 << 31:
            return text
        size *= 2


class Document:
    """One INI file opened through the plug-in; use it in a with block.

    The file is written back only when asked: Document(path, save=True), or
    doc.save() during the block. A block left through an exception never
    saves. A missing file gives an empty document (saving creates it); a file
    that exists but cannot be read raises OSError, so that no save can
    replace it with an empty document."""

    def __init__(self, path, save=False, plugin=None):
        self._handle = None
        self._plugin = plugin if isinstance(plugin, _Plugin) else load_plugin(plugin)
        self._api = self._plugin.api
        self.path = path
        self._save = bool(save)
        raw = os.fsencode(path)
        if b"\0" in raw:
            raise ValueError("path holds a NUL byte")
        if os.path.exists(raw):
            with builtins.open(raw, "rb"):
                pass
        handle = self._api.Create(raw)
        if not handle:
            raise MemoryError("the plug-in could not create a document")
        self._handle = handle

    # --- life ------------------------------------------------------------
    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        self.close(self._save and exc_type is None)
        return False

    def __del__(self):
        # A document that was never closed is dropped without saving.
        if getattr(self, "_handle", None):
            self.close(False)

    def save(self):
        """Asks for the file to be written when the document is closed."""
        self._save = True

    def close(self, save=None):
        """Releases the document, writing it back if save (default: as asked)."""
        if self._handle is None:
            return
        handle, self._handle = self._handle, None
        self._api.Release(handle, 1 if (self._save if save is None else save) else 0)

    @property
    def closed(self):
        return self._handle is None

    def _h(self):
        if self._handle is None:
            raise ValueError("the document is closed")
        return self._handle

    # --- reads -------------------------------------------------------------
    def get(self, section, key):
        """The value of key in section (both ignore case), or None."""
        h, sec, k = self._h(), _text(section), _text(key)
        return _read(lambda buf, n: self._api.GetString(h, sec, k, buf, n))

    def index(self, section):
        """The section index of section (exact case), or None."""
        i = self._api.FindSectionIndex(self._h(), _text(section))
        return None if i < 0 else i

    def sections(self):
        """The section names as loaded, in order (sections added by set are
        not listed: the library keeps the names it loaded)."""
        h = self._h()
        names = []
        for i in range(self._api.GetSectionCount(h)):
            buf = ctypes.create_string_buffer(_NAME_BUFFER_SIZE)
            if self._api.GetSectionName(h, i, buf) == 0:
                names.append(buf.value)
        return names

    def keys(self, section):
        """The keys of section (exact case), in order, or None if missing."""
        h = self._h()
        i = self.index(section)
        if i is None:
            return None
        keys = []
        for k in range(self._api.GetKeyCount(h, i)):
            buf = ctypes.create_string_buffer(_NAME_BUFFER_SIZE)
            if self._api.GetKeyName(h, i, k, buf) == 0:
                keys.append(buf.value)
        return keys

    def items(self, section):
        """(key, value) pairs of section (exact case), or None if missing."""
        h = self._h()
        i = self.index(section)
        if i is None:
            return None
        pairs = []
        for k, key in enumerate(self.keys(section)):
            value = _read(lambda buf, n: self._api.GetValueByIndex(h, i, k, buf, n))
            pairs.append((key, value))
        return pairs

    def text(self):
        """The document as the library renders it (CR LF line ends)."""
        length = _U32(0)
        p = self._api.SaveToBuffer(self._h(), ctypes.byref(length))
        if not p:
            raise MemoryError("the plug-in could not render the document")
        try:
            return ctypes.string_at(p, length.value)
        finally:
            self._plugin.free(p)

    # --- edits -------------------------------------------------------------
    def set(self, section, key, value):
        """Sets key in section (found ignoring case), adding what is missing."""
        if self._api.WriteString(self._h(), _text(section), _text(key), _text(value)) == 0:
            raise MemoryError("the plug-in could not store the value")

    def set_at(self, section_index, key, value):
        """Sets key (exact case) in section index section_index; a new key
        goes behind the section's last key. True when the key is now there."""
        h, i, k = self._h(), _index(section_index), _text(key)
        self._api.SetValue(h, i, k, _text(value))
        probe = ctypes.create_string_buffer(1)
        return self._api.GetValue(h, i, k, probe, 1) != 0


def open(path, save=False, plugin=None):  # noqa: A001 - the module's entry point
    """Opens path as a Document; see Document."""
    return Document(path, save=save, plugin=plugin)
