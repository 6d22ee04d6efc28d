"""Read and edit INI files through the VeltPlg plug-in, with ctypes only.

    import veltplg
    with veltplg.open("app.ini") as doc:
        doc["Net"]["Port"]                  # "8080"; KeyError when missing
        doc.getint("Net", "Port")           # 8080
        doc.get("Net", "Proxy", fallback=None)
    with veltplg.open("app.ini", save=True) as doc:
        doc["Net"]["Port"] = "81"           # written back when the block ends

The shape is configparser's: a mapping of sections, each a mapping of keys,
with get/getint/getfloat/getboolean/items. Names are found ignoring case, as
the plug-in finds them. Values are str, decoded with encoding= (default: the
locale's code page, which is what the plug-in reads and writes); binary=True
gives and takes bytes instead.

Keys and sections cannot be deleted: the plug-in has no operation for it, and
this module never edits the text behind its back. ``del`` raises TypeError.

The plug-in is found, in this order: the plugin argument, the environment
variable VELTPLG_PLUGIN, libVeltPlg.so (VeltPlg.dll) beside this package (an
installed tree), inside it, the build folder of a source tree, and the
system's library path.
"""

import builtins
import ctypes
import errno as _errno
import locale
import os
import sys
import tempfile
from collections.abc import Mapping, MutableMapping
from typing import Any, Callable, Dict, Iterator, List, Optional, Tuple, TypeVar, Union

__all__ = [
    "Document",
    "Section",
    "NoSectionError",
    "NoOptionError",
    "BOOLEAN_STATES",
    "open",
    "load_plugin",
]
__version__ = "1.0.0"  # the project's version; the build checks it

import configparser as _configparser

_WINDOWS = sys.platform == "win32"
_PLUGIN_NAME = "VeltPlg.dll" if _WINDOWS else "libVeltPlg.so"

Text = Union[str, bytes]
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_T = TypeVar("_T")

# configparser's words for booleans, compared ignoring case.
BOOLEAN_STATES: Dict[str, bool] = dict(_configparser.ConfigParser.BOOLEAN_STATES)


class NoSectionError(_configparser.NoSectionError, KeyError):
    """No section of that name; also a KeyError, for the mapping protocol."""

    def __str__(self) -> str:
        return _configparser.NoSectionError.__str__(self)


class NoOptionError(_configparser.NoOptionError, KeyError):
    """No key of that name in the section; also a KeyError."""

    def __str__(self) -> str:
        return _configparser.NoOptionError.__str__(self)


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


def load_plugin(path: Optional[PathLike] = None) -> _Plugin:
    """Loads the plug-in (once per path) and returns it."""
    if path is None:
        for candidate in _candidates():
            if os.sep in candidate and not os.path.isfile(candidate):
                continue
            path = candidate
            break
    spath = os.fsdecode(os.fspath(path))  # type: ignore[arg-type]
    plugin = _plugins.get(spath)
    if plugin is None:
        plugin = _plugins[spath] = _Plugin(spath)
    return plugin


def locale_encoding() -> str:
    """The locale's code page, the one the plug-in's texts are in."""
    getencoding = getattr(locale, "getencoding", None)  # Python 3.11+
    return getencoding() if getencoding else locale.getpreferredencoding(False)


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


def _trimmed_lower(name: bytes) -> bytes:
    return name.strip(b" \t\r\n\v\f").lower()  # bytes.lower folds ASCII only


class Section(MutableMapping):  # type: ignore[type-arg]
    """The keys of one section name (every section of that name, ignoring
    case, as the plug-in's lookups see them), as a mutable mapping.

    Assigning sets the value (adding the key, and the section, when missing).
    Deleting is not possible: the plug-in cannot delete keys."""

    def __init__(self, doc: "Document", name: Text) -> None:
        self._doc = doc
        self.name = name

    def __getitem__(self, key: Text) -> Text:
        value = self._doc._get(self.name, key)
        if value is None:
            raise NoOptionError(self._doc._out(key), self._doc._out(self.name))
        return value

    def __setitem__(self, key: Text, value: Text) -> None:
        self._doc.set(self.name, key, value)

    def __delitem__(self, key: Text) -> None:
        raise TypeError("keys cannot be deleted: the plug-in has no delete operation")

    def __iter__(self) -> Iterator[Text]:
        seen = set()
        for key, _ in self._doc._pairs(self.name):
            folded = _trimmed_lower(self._doc._in(key))
            if folded not in seen:
                seen.add(folded)
                yield key

    def __len__(self) -> int:
        return sum(1 for _ in self)

    def __contains__(self, key: object) -> bool:
        if not isinstance(key, (str, bytes)):
            return False
        return self._doc._get(self.name, key) is not None

    def get(self, key: Text, fallback: Any = None) -> Any:  # type: ignore[override]
        value = self._doc._get(self.name, key)
        return fallback if value is None else value

    def getint(self, key: Text, fallback: Any = None) -> Any:
        return self._doc.getint(self.name, key, fallback=fallback)

    def getfloat(self, key: Text, fallback: Any = None) -> Any:
        return self._doc.getfloat(self.name, key, fallback=fallback)

    def getboolean(self, key: Text, fallback: Any = None) -> Any:
        return self._doc.getboolean(self.name, key, fallback=fallback)

    def __repr__(self) -> str:
        return "<veltplg.Section %r>" % (self.name,)


_UNSET: Any = object()


class Document(Mapping):  # type: ignore[type-arg]
    """One INI file opened through the plug-in; use it in a with block.

    A mapping of section names to Section objects, in file order, sections
    added during the session last. The keys before the first header are the
    section "" (reachable, not listed).

    The file is written back only when asked: Document(path, save=True), or
    doc.save() during the block, and then when the document is closed. A
    block left through an exception never saves. A save that did not happen
    raises OSError with its cause. A missing file gives an empty document
    (saving creates it); a file that exists but cannot be read raises
    OSError, so that no save can replace it with an empty document."""

    def __init__(
        self,
        path: PathLike,
        save: bool = False,
        plugin: Optional[Union[PathLike, _Plugin]] = None,
        encoding: Optional[str] = None,
        errors: str = "surrogateescape",
        binary: bool = False,
    ) -> None:
        self._handle: Optional[int] = None
        self._plugin = plugin if isinstance(plugin, _Plugin) else load_plugin(plugin)
        self._api = self._plugin.api
        self.path = path
        self.encoding = encoding or locale_encoding()
        self.errors = errors
        self.binary = binary
        self._save = bool(save)
        self._added: List[bytes] = []
        raw = os.fsencode(path)
        if b"\0" in raw:
            raise ValueError("path holds a NUL byte")
        self._raw_path = raw
        self._original: Optional[bytes] = None
        if os.path.exists(raw):
            with builtins.open(raw, "rb") as f:
                self._original = f.read()
        handle = self._api.Create(raw)
        if not handle:
            raise MemoryError("the plug-in could not create a document")
        self._handle = handle
        self._loaded = self._api.GetSectionCount(handle)

    # --- texts -------------------------------------------------------------
    def _in(self, value: object, what: str = "text") -> bytes:
        """bytes for the library; str is encoded with the document's encoding."""
        if isinstance(value, str):
            data = value.encode(self.encoding, self.errors)
        elif isinstance(value, (bytes, bytearray, memoryview)):
            data = bytes(value)
        else:
            raise TypeError("expected str or bytes, not %s" % type(value).__name__)
        if b"\0" in data:
            raise ValueError("the %s holds a NUL byte" % what)
        return data

    def _out(self, data: bytes) -> Text:
        if isinstance(data, str):
            return data
        return data if self.binary else data.decode(self.encoding, self.errors)

    def _checked_line(self, value: object, what: str) -> bytes:
        # A line break would end the line and start a new one: a value could
        # smuggle a whole [section] into the file.
        data = self._in(value, what)
        if b"\r" in data or b"\n" in data:
            raise ValueError("the %s holds a line break (CR or LF)" % what)
        return data

    # --- life ----------------------------------------------------------------
    def __enter__(self) -> "Document":
        return self

    def __exit__(self, exc_type: Any, exc: Any, tb: Any) -> bool:
        self.close(self._save and exc_type is None)
        return False

    def __del__(self) -> None:
        # A document that was never closed is dropped without saving.
        if getattr(self, "_handle", None):
            self._api.Release(self._handle, 0)
            self._handle = None

    def save(self) -> None:
        """Asks for the file to be written when the document is closed."""
        self._save = True

    def close(self, save: Optional[bool] = None) -> None:
        """Releases the document, writing it back if save (default: as asked).

        Raises OSError when a save was asked for and did not happen."""
        if self._handle is None:
            return
        if not (self._save if save is None else save):
            handle, self._handle = self._handle, None
            self._api.Release(handle, 0)
            return
        text = self.text()
        handle, self._handle = self._handle, None
        self._api.Release(handle, 1)
        try:
            with builtins.open(self._raw_path, "rb") as f:
                if f.read() == text:
                    return
        except OSError:
            pass
        raise self._why_not_saved(text)

    def _why_not_saved(self, text: bytes) -> OSError:
        """The library reports nothing from a save, so the cause is found here."""
        path = os.fsdecode(self._raw_path)

        def fail(code: int, detail: Optional[str] = None) -> OSError:
            return OSError(code, "not saved: " + (detail or os.strerror(code)), path)

        try:
            with builtins.open(self._raw_path, "rb") as f:
                now: Optional[bytes] = f.read()
        except OSError:
            now = None
        if now is not None and now != self._original:
            return fail(_errno.EBUSY, "changed on disk since it was read")
        if self._original is not None and b"\0" in self._original:
            return fail(_errno.EINVAL, "the file holds a NUL byte (UTF-16?), so the plug-in "
                                       "did not read it whole and keeps it as it is")
        folder = os.path.dirname(self._raw_path) or b"."
        if not os.path.isdir(folder):
            return fail(_errno.ENOENT)
        target = self._raw_path if now is not None else folder
        if not os.access(target, os.W_OK):
            return fail(_errno.EACCES)
        if now is not None and not (os.stat(self._raw_path).st_mode & 0o222):
            return fail(_errno.EACCES, os.strerror(_errno.EACCES) + " (the file is read-only)")
        try:  # write the same text beside the file to hear what the system says
            fd, probe = tempfile.mkstemp(dir=folder, prefix=b".veltplg-probe-")
            try:
                os.write(fd, text)
                os.fsync(fd)
            finally:
                os.close(fd)
                os.unlink(probe)
        except OSError as e:
            if e.errno is not None:
                return fail(e.errno)
        return fail(_errno.EIO, "the plug-in did not write it")

    @property
    def closed(self) -> bool:
        return self._handle is None

    def _h(self) -> int:
        if self._handle is None:
            raise ValueError("the document is closed")
        return self._handle

    # --- the mapping of sections --------------------------------------------------
    def _names(self) -> List[Tuple[int, bytes]]:
        """(section index, name) of every named section, in order."""
        h = self._h()
        out = []
        for i in range(self._api.GetSectionCount(h)):
            buf = ctypes.create_string_buffer(_NAME_BUFFER_SIZE)
            if self._api.GetSectionName(h, i, buf) == 0:
                out.append((i, buf.value))
            elif 0 <= i - self._loaded < len(self._added):
                out.append((i, self._added[i - self._loaded]))
        return out

    def _matching(self, section: Text) -> List[int]:
        want = _trimmed_lower(self._in(section, "section"))
        return [i for i, name in self._names() if _trimmed_lower(name) == want]

    def _pairs(self, section: Text) -> List[Tuple[Text, Text]]:
        """Every (key, value) of every section of that name, in order."""
        h = self._h()
        pairs: List[Tuple[Text, Text]] = []
        if not _trimmed_lower(self._in(section, "section")):
            k = 0
            while True:  # "" reaches the keys before the first header
                pair = _read(lambda buf, n: self._api.GetKeyValueByIndex(h, b"", k, buf, n))
                if pair is None:
                    break
                key, _, value = pair.partition(b"=")
                pairs.append((self._out(key.strip(b" \t")), self._out(value)))
                k += 1
        for i in self._matching(section):
            for k in range(self._api.GetKeyCount(h, i)):
                buf = ctypes.create_string_buffer(_NAME_BUFFER_SIZE)
                if self._api.GetKeyName(h, i, k, buf) != 0:
                    continue
                value = _read(lambda b, n: self._api.GetValueByIndex(h, i, k, b, n))
                pairs.append((self._out(buf.value), self._out(value or b"")))
        return pairs

    def __getitem__(self, section: Text) -> Section:
        if section not in self:
            raise NoSectionError(section)
        return Section(self, section)

    def __contains__(self, section: object) -> bool:
        if not isinstance(section, (str, bytes)):
            return False
        return not _trimmed_lower(self._in(section, "section")) or bool(self._matching(section))

    def __iter__(self) -> Iterator[Text]:
        seen = set()
        for _, name in self._names():
            if _trimmed_lower(name) not in seen:
                seen.add(_trimmed_lower(name))
                yield self._out(name)

    def __len__(self) -> int:
        return sum(1 for _ in self)

    def __setitem__(self, section: Text, keys: "Mapping[Text, Text]") -> None:
        """doc[section] = {key: value, ...} sets each key, adding the section
        when missing. Keys already there and not named stay: nothing can be
        deleted (configparser would replace the whole section)."""
        for key, value in dict(keys).items():
            self.set(section, key, value)

    def __delitem__(self, section: Text) -> None:
        raise TypeError("sections cannot be deleted: the plug-in has no delete operation")

    def sections(self) -> List[Text]:
        """Every section name in order, a name that occurs twice twice."""
        return [self._out(name) for _, name in self._names()]

    def has_section(self, section: Text) -> bool:
        return bool(self._matching(section))

    def has_option(self, section: Text, key: Text) -> bool:
        return self._get(section, key) is not None

    def options(self, section: Text) -> List[Text]:
        """The keys of section, in order, duplicates kept."""
        if section not in self:
            raise NoSectionError(section)
        return [k for k, _ in self._pairs(section)]

    # --- reads ----------------------------------------------------------------------
    def _get(self, section: Text, key: Text) -> Optional[Text]:
        h, sec, k = self._h(), self._in(section, "section"), self._in(key, "key")
        value = _read(lambda buf, n: self._api.GetString(h, sec, k, buf, n))
        return None if value is None else self._out(value)

    def get(self, section: Text, key: Text, *, fallback: Any = _UNSET) -> Any:  # type: ignore[override]
        """The value of key in section (both found ignoring case).

        Without fallback a missing section raises NoSectionError and a missing
        key NoOptionError (both KeyErrors, and configparser's errors too)."""
        value = self._get(section, key)
        if value is not None:
            return value
        if fallback is not _UNSET:
            return fallback
        if section not in self:
            raise NoSectionError(section)
        raise NoOptionError(key, section)

    def _convert(self, section: Text, key: Text, fallback: Any, conv: Callable[[Text], _T]) -> Any:
        value = self.get(section, key, fallback=_UNSET if fallback is _UNSET else None)
        if value is None:
            return fallback
        return conv(value)

    def getint(self, section: Text, key: Text, *, fallback: Any = _UNSET) -> Any:
        return self._convert(section, key, fallback, lambda v: int(v))

    def getfloat(self, section: Text, key: Text, *, fallback: Any = _UNSET) -> Any:
        return self._convert(section, key, fallback, lambda v: float(v))

    def getboolean(self, section: Text, key: Text, *, fallback: Any = _UNSET) -> Any:
        def boolean(v: Text) -> bool:
            word = (v.decode(self.encoding, self.errors) if isinstance(v, bytes) else v).strip().lower()
            if word not in BOOLEAN_STATES:
                raise ValueError("Not a boolean: %s" % (v,))
            return BOOLEAN_STATES[word]

        return self._convert(section, key, fallback, boolean)

    def items(self, section: Optional[Text] = None) -> Any:  # type: ignore[override]
        """items(): (name, Section) pairs. items(section): the (key, value)
        pairs of section in order, duplicates kept; NoSectionError if missing."""
        if section is None:
            return [(name, Section(self, name)) for name in self]
        if section not in self:
            raise NoSectionError(section)
        return self._pairs(section)

    def index(self, section: Text) -> Optional[int]:
        """The section index of section (exact case, as the plug-in's
        FindSectionIndex compares), or None."""
        i = self._api.FindSectionIndex(self._h(), self._in(section, "section"))
        return None if i < 0 else i

    def keys_at(self, section_index: int) -> List[Text]:
        """The keys of section index section_index, in order."""
        h = self._h()
        keys = []
        for k in range(self._api.GetKeyCount(h, section_index)):
            buf = ctypes.create_string_buffer(_NAME_BUFFER_SIZE)
            if self._api.GetKeyName(h, section_index, k, buf) == 0:
                keys.append(self._out(buf.value))
        return keys

    def text(self) -> bytes:
        """The document as the library renders it (CR LF line ends): the
        bytes a save writes."""
        length = _U32(0)
        p = self._api.SaveToBuffer(self._h(), ctypes.byref(length))
        if not p:
            raise MemoryError("the plug-in could not render the document")
        try:
            return ctypes.string_at(p, length.value)
        finally:
            self._plugin.free(p)

    # --- edits -------------------------------------------------------------------------
    def set(self, section: Text, key: Text, value: Text) -> None:
        """Sets key in section (found ignoring case), adding the key to the
        section, and the section to the document, when missing. A CR or LF
        in any of them raises ValueError."""
        sec = self._checked_line(section, "section")
        k, v = self._checked_line(key, "key"), self._checked_line(value, "value")
        h = self._h()
        before = self._api.GetSectionCount(h)
        if self._api.WriteString(h, sec, k, v) == 0:
            raise MemoryError("the plug-in could not store the value")
        if self._api.GetSectionCount(h) > before:
            self._added.append(sec)

    def set_at(self, section_index: int, key: Text, value: Text) -> bool:
        """Sets key (exact case) in section index section_index; a new key
        goes behind the section's last key. True when the key is now there."""
        if isinstance(section_index, bool) or not isinstance(section_index, int):
            raise TypeError("an index is an int")
        if not -(2**31) <= section_index < 2**31:
            raise OverflowError("index out of the 32-bit range")
        h, k = self._h(), self._checked_line(key, "key")
        self._api.SetValue(h, section_index, k, self._checked_line(value, "value"))
        probe = ctypes.create_string_buffer(1)
        return self._api.GetValue(h, section_index, k, probe, 1) != 0


def open(  # noqa: A001 - the module's entry point
    path: PathLike,
    save: bool = False,
    plugin: Optional[Union[PathLike, _Plugin]] = None,
    encoding: Optional[str] = None,
    errors: str = "surrogateescape",
    binary: bool = False,
) -> Document:
    """Opens path as a Document; see Document."""
    return Document(path, save=save, plugin=plugin, encoding=encoding, errors=errors, binary=binary)
