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
the plug-in finds them (its code page's letters, double-byte characters
compared whole), also where the package walks sections itself. Values are str, decoded with encoding= (default: the
locale's code page, which is what the plug-in reads and writes); binary=True
gives and takes bytes instead.

Keys and sections cannot be deleted: the plug-in has no operation for it, and
this module never edits the text behind its back. ``del`` raises TypeError.

The plug-in writes the texts of an edit as they are given, so a value such as
"x[Admin]" would turn its line into a section header on the next load. An
edit of a section, key or value that a save and a new load would not give
back as given raises ValueError saying why (read_back_problem tells
beforehand); raw=True, for the document or for one set, writes it anyway.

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
    "read_back_problem",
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


class _CodePage:
    """The process's code page as the plug-in takes it when it opens a
    document (the LC_CTYPE locale; the ANSI code page on Windows): which
    bytes lead a double-byte character, and how single-byte characters are
    lowered when names are compared ignoring case. The same tables as
    CodePage in VeltPlg.hpp, made the same way."""

    def __init__(self, lower: bytes, lead: bytes) -> None:
        self.lower = lower  # lower[b]: the byte b lowered
        self.lead = lead  # lead[b]: 1 when b leads a double-byte character
        self.single = not any(lead)

    def trimmed(self, name: bytes) -> bytes:
        """Without the whitespace at either end, as the plug-in trims names:
        a trail byte is never whitespace."""
        name = name.lstrip(_SPACE)
        if self.single:
            return name.rstrip(_SPACE)
        keep = i = 0
        while i < len(name):
            n = 2 if self.lead[name[i]] and i + 1 < len(name) else 1
            i += n
            if n == 2 or name[i - 1] not in _SPACE:
                keep = i
        return name[:keep]

    def key(self, name: bytes) -> bytes:
        """Equal for two names exactly when the plug-in's lookups by name
        take them for the same, once trimmed."""
        return self.folded(self.trimmed(name))

    def folded(self, name: bytes) -> bytes:
        """The name as the plug-in's lookups by name compare it: every
        single-byte character lowered, double-byte characters as they are."""
        if self.single:
            return name.translate(self.lower)
        out = bytearray(name)
        i = 0
        while i < len(out):
            if self.lead[out[i]] and i + 1 < len(out):
                i += 2
            else:
                out[i] = self.lower[out[i]]
                i += 1
        return bytes(out)


_SPACE = b" \t\n\v\f\r"
_code_pages: Dict[Any, _CodePage] = {}


def _ascii_lower() -> bytearray:
    return bytearray(b + 32 if 0x41 <= b <= 0x5A else b for b in range(256))


def _code_page() -> _CodePage:
    """The code page in force now, as the plug-in's Create takes it."""
    lower = _ascii_lower()
    lead = bytearray(256)
    if _WINDOWS:
        kernel32 = ctypes.WinDLL("kernel32")  # type: ignore[attr-defined]
        acp = kernel32.GetACP()
        key: Any = acp
        if key in _code_pages:
            return _code_pages[key]
        if acp != 65001:
            for b in range(0x80, 256):
                lead[b] = 1 if kernel32.IsDBCSLeadByteEx(0, b) else 0
            crt = ctypes.cdll.msvcrt
            if crt._getmbcp() == acp:  # high single bytes as the C runtime lowers them
                for b in range(0x80, 256):
                    if not lead[b]:
                        lowered = crt._mbctolower(b)
                        if lowered < 256 and not lead[lowered]:
                            lower[b] = lowered
    else:
        name = locale.setlocale(locale.LC_CTYPE)
        codeset = locale.nl_langinfo(locale.CODESET)
        key = (name, codeset)
        if key in _code_pages:
            return _code_pages[key]
        if name not in ("C", "POSIX"):
            libc = ctypes.CDLL(None)
            for b in range(256):
                if not 0x41 <= b <= 0x5A:  # A-Z lower whatever the locale says
                    lowered = libc.tolower(b)
                    lower[b] = lowered if 0 <= lowered < 256 else b
            if codeset in ("UTF-8", "utf8"):
                lower[0x80:] = bytes(range(0x80, 256))  # no byte from 0x80 up is a character
            else:
                # A lead byte: one that the locale reports as an incomplete character.
                mbrlen = libc.mbrlen
                mbrlen.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p]
                mbrlen.restype = ctypes.c_size_t
                incomplete = ctypes.c_size_t(-2).value
                for b in range(0x80, 256):
                    state = ctypes.create_string_buffer(128)
                    if mbrlen(bytes([b]), 1, state) == incomplete:
                        lead[b] = 1
                        lower[b] = b
    cp = _code_pages[key] = _CodePage(bytes(lower), bytes(lead))
    return cp


# Why a text of an edit would not read back, by the names VeltPlg.hpp's
# ReadBackName gives; "trimmed" says "a blank or a tab" for values.
_WHY = {
    "nul": "it holds a NUL byte, where the text would end",
    "line-break": "it holds a line break (CR or LF), which would end the line",
    "lead-byte": "it ends in the first byte of a double-byte character, which would take the next delimiter "
    "for its second",
    "bracket": 'it holds "[", which makes its line a section header',
    "close-bracket": 'it holds "]", which would end the section name',
    "comment": 'it begins with ";", which makes its line a comment',
    "equals": 'it holds "=", which would end the key',
    "semicolon": 'it holds ";", which would start an inline comment',
    "trimmed": "it begins or ends with whitespace, which the next load trims",
    "blank": "it holds a blank, which the next load removes from a key",
    "too-long": "it is longer than 259 bytes, where the library cuts the names it lists",
}
_WHY_VALUE_TRIMMED = "it begins or ends with a blank or a tab, which the next load trims"
_MAX_LISTED_NAME = 259  # GetSectionName and GetKeyName give names up to this whole


def _check_text(kind: str, data: bytes, cp: _CodePage) -> Optional[str]:
    """VeltPlg.hpp's CheckText: None when a section, key or value that an
    edit stores comes back as given from a save and a new load, else why
    not (the loader's rules are listed there)."""
    if b"\0" in data:
        return "nul"
    if b"\r" in data or b"\n" in data:
        return "line-break"
    section, key, value = kind == "section", kind == "key", kind == "value"
    if not (section or key or value):
        raise ValueError("kind is 'section', 'key' or 'value', not %r" % (kind,))
    # The single-byte characters, as the plug-in walks the text.
    singles: Union[bytes, bytearray] = data
    last_single = bool(data)
    if not cp.single:
        singles = bytearray()
        last_single = False
        i = 0
        while i < len(data):
            if cp.lead[data[i]] and i + 1 < len(data):
                last_single = False
                i += 2
            else:
                singles.append(data[i])
                last_single = True
                i += 1
    if last_single and cp.lead[data[-1]]:
        return "lead-byte"
    if section and b"]" in singles:
        return "close-bracket"
    if not section and b"[" in singles:
        return "bracket"
    if key and data[:1] == b";":
        return "comment"
    if key and b"=" in singles:
        return "equals"
    if value and b";" in singles:
        return "semicolon"
    # A lead byte is never whitespace; the last character is a single byte
    # when it is whitespace.
    edges = b" \t" if value else _SPACE
    if data and (data[0] in edges or (last_single and data[-1] in edges)):
        return "trimmed"
    if key and b" " in singles:
        return "blank"
    if not value and len(data) > _MAX_LISTED_NAME:
        return "too-long"
    return None


def read_back_problem(kind: str, text: Union[bytes, bytearray]) -> Optional[str]:
    """None when text, the bytes of a section, key or value (kind "section",
    "key" or "value") of an edit, would come back as given from a save and a
    new load in the code page in force now; otherwise why not, as a short
    name: "bracket" (a "[" makes its line a header), "semicolon" (a ";"
    starts a comment), "blank" (blanks leave keys), "trimmed", ..."""
    return _check_text(kind, bytes(text), _code_page())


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
            folded = self._doc._codepage.key(self._doc._in(key))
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
        raw: bool = False,
    ) -> None:
        self._handle: Optional[int] = None
        self.raw = bool(raw)
        self._plugin = plugin if isinstance(plugin, _Plugin) else load_plugin(plugin)
        self._api = self._plugin.api
        self.path = path
        self.encoding = encoding or locale_encoding()
        self.errors = errors
        self.binary = binary
        self._save = bool(save)
        self._added: List[bytes] = []
        encoded = os.fsencode(path)
        if b"\0" in encoded:
            raise ValueError("path holds a NUL byte")
        self._raw_path = encoded
        self._original: Optional[bytes] = None
        if os.path.exists(encoded):
            with builtins.open(encoded, "rb") as f:
                self._original = f.read()
        self._codepage = _code_page()  # the one Create takes, right after
        handle = self._api.Create(encoded)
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

    def _checked_line(self, value: object, what: str, raw: Optional[bool] = None) -> bytes:
        # A line break would end the line and start a new one: a value could
        # smuggle a whole [section] into the file. Unless raw, nothing that
        # the next load would read differently goes in either.
        data = self._in(value, what)
        if b"\r" in data or b"\n" in data:
            raise ValueError("the %s holds a line break (CR or LF)" % what)
        if not (self.raw if raw is None else raw):
            problem = _check_text(what, data, self._codepage)
            if problem is not None:
                why = _WHY_VALUE_TRIMMED if problem == "trimmed" and what == "value" else _WHY[problem]
                raise ValueError("the %s %r would not read back as given: %s (raw=True writes it anyway)"
                                 % (what, self._out(data), why))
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
        # As the plug-in compares names ignoring case: the table has no
        # lookup that gives every section of a name.
        key = self._codepage.key
        want = key(self._in(section, "section"))
        return [i for i, name in self._names() if key(name) == want]

    def _pairs(self, section: Text) -> List[Tuple[Text, Text]]:
        """Every (key, value) of every section of that name, in order."""
        h = self._h()
        pairs: List[Tuple[Text, Text]] = []
        if not self._codepage.trimmed(self._in(section, "section")):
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
        return not self._codepage.trimmed(self._in(section, "section")) or bool(self._matching(section))

    def __iter__(self) -> Iterator[Text]:
        seen = set()
        for _, name in self._names():
            folded = self._codepage.key(name)
            if folded not in seen:
                seen.add(folded)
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
    def set(self, section: Text, key: Text, value: Text, *, raw: Optional[bool] = None) -> None:
        """Sets key in section (found ignoring case), adding the key to the
        section, and the section to the document, when missing. A CR or LF
        in any of them raises ValueError, and so, unless raw (default: the
        document's), does any that the next load would read differently."""
        sec = self._checked_line(section, "section", raw)
        k, v = self._checked_line(key, "key", raw), self._checked_line(value, "value", raw)
        h = self._h()
        before = self._api.GetSectionCount(h)
        if self._api.WriteString(h, sec, k, v) == 0:
            raise MemoryError("the plug-in could not store the value")
        if self._api.GetSectionCount(h) > before:
            self._added.append(sec)

    def set_at(self, section_index: int, key: Text, value: Text, *, raw: Optional[bool] = None) -> bool:
        """Sets key (exact case) in section index section_index; a new key
        goes behind the section's last key. True when the key is now there.
        Texts are refused as by set."""
        if isinstance(section_index, bool) or not isinstance(section_index, int):
            raise TypeError("an index is an int")
        if not -(2**31) <= section_index < 2**31:
            raise OverflowError("index out of the 32-bit range")
        h, k = self._h(), self._checked_line(key, "key", raw)
        self._api.SetValue(h, section_index, k, self._checked_line(value, "value", raw))
        probe = ctypes.create_string_buffer(1)
        return self._api.GetValue(h, section_index, k, probe, 1) != 0


def open(  # noqa: A001 - the module's entry point
    path: PathLike,
    save: bool = False,
    plugin: Optional[Union[PathLike, _Plugin]] = None,
    encoding: Optional[str] = None,
    errors: str = "surrogateescape",
    binary: bool = False,
    raw: bool = False,
) -> Document:
    """Opens path as a Document; see Document."""
    return Document(path, save=save, plugin=plugin, encoding=encoding, errors=errors, binary=binary, raw=raw)
