"""Read and edit INI files through the VeltPlg plug-in, with ctypes only.

    import veltplg
    with veltplg.open("app.ini") as doc:
        doc["Net"]["Port"]                  # "8080"; KeyError when missing
        doc.getint("Net", "Port")           # 8080
        doc.get("Net", "Proxy", fallback=None)
    with veltplg.open("app.ini", save=True) as doc:
        doc["Net"]["Port"] = "81"           # written back when the block ends
        doc.save()                          # or now: OSError when it did not land

The shape is configparser's: a mapping of sections, each a mapping of keys,
with get/getint/getfloat/getboolean/items. Names are found ignoring case, as
the plug-in finds them (its code page's letters, double-byte characters
compared whole), also where the package walks sections itself. Values are
str, decoded with encoding= (default: the locale's code page, which is what
the plug-in reads and writes); binary=True gives and takes bytes instead (a
Document[str] or a Document[bytes] to a type checker).

Lines the plug-in cannot read as a key (no "=") are reported as
veltplg.ParseWarning warnings naming the file and the line, counted from 1.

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
import re
import sys
import tempfile
import threading
import warnings
from typing import (Any, AnyStr, Callable, Dict, Iterator, List, Literal, Mapping, MutableMapping,
                    Optional, Tuple, TypeVar, Union, cast, overload)

__all__ = [
    "Document",
    "Section",
    "NoSectionError",
    "NoOptionError",
    "ParseWarning",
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

    def __init__(self, section: Text) -> None:
        _configparser.NoSectionError.__init__(self, cast(str, section))

    def __str__(self) -> str:
        return _configparser.NoSectionError.__str__(self)


class NoOptionError(_configparser.NoOptionError, KeyError):
    """No key of that name in the section; also a KeyError."""

    def __init__(self, option: Text, section: Text) -> None:
        _configparser.NoOptionError.__init__(self, cast(str, option), cast(str, section))

    def __str__(self) -> str:
        return _configparser.NoOptionError.__str__(self)


class ParseWarning(UserWarning):
    """A line of the file that the plug-in read as no key: "FILE:LINE: ...".

    filename is the path as given to open(), lineno the line counted from 1
    (None for the line that sums up the lines past the plug-in's limit)."""

    def __init__(self, message: str, filename: str, lineno: Optional[int]) -> None:
        super().__init__(message)
        self.filename = filename
        self.lineno = lineno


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


def locale_encoding() -> str:
    """The locale's code page, the one the plug-in's texts are in."""
    getencoding = getattr(locale, "getencoding", None)  # Python 3.11+
    return str(getencoding() if getencoding else locale.getpreferredencoding(False))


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


# --- the loader's messages ------------------------------------------------------
#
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


def _warn_about(name: str, lines: bytes, encoding: str) -> None:
    """One ParseWarning per message, in the shape "FILE:LINE: what"."""
    level = 2
    frame = sys._getframe(1)
    while frame.f_back is not None and frame.f_globals.get("__name__") == __name__:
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


class Section(MutableMapping[AnyStr, AnyStr]):
    """The keys of one section name (every section of that name, ignoring
    case, as the plug-in's lookups see them), as a mutable mapping.

    Assigning sets the value (adding the key, and the section, when missing).
    Deleting is not possible: the plug-in cannot delete keys."""

    def __init__(self, doc: "Document[AnyStr]", name: AnyStr) -> None:
        self._doc: "Document[AnyStr]" = doc
        self.name: AnyStr = name

    def __getitem__(self, key: AnyStr) -> AnyStr:
        value = self._doc._get(self.name, key)
        if value is None:
            raise NoOptionError(key, self.name)
        return value

    def __setitem__(self, key: AnyStr, value: AnyStr) -> None:
        self._doc.set(self.name, key, value)

    def __delitem__(self, key: AnyStr) -> None:
        raise TypeError("keys cannot be deleted: the plug-in has no delete operation")

    def __iter__(self) -> Iterator[AnyStr]:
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
        return self._doc._get(self.name, cast(AnyStr, key)) is not None

    @overload
    def get(self, key: AnyStr) -> Optional[AnyStr]: ...
    @overload
    def get(self, key: AnyStr, fallback: _T) -> Union[AnyStr, _T]: ...
    def get(self, key: AnyStr, fallback: Any = None) -> Any:
        value = self._doc._get(self.name, key)
        return fallback if value is None else value

    @overload
    def getint(self, key: AnyStr) -> Optional[int]: ...
    @overload
    def getint(self, key: AnyStr, fallback: _T) -> Union[int, _T]: ...
    def getint(self, key: AnyStr, fallback: Any = None) -> Any:
        return self._doc.getint(self.name, key, fallback=fallback)

    @overload
    def getfloat(self, key: AnyStr) -> Optional[float]: ...
    @overload
    def getfloat(self, key: AnyStr, fallback: _T) -> Union[float, _T]: ...
    def getfloat(self, key: AnyStr, fallback: Any = None) -> Any:
        return self._doc.getfloat(self.name, key, fallback=fallback)

    @overload
    def getboolean(self, key: AnyStr) -> Optional[bool]: ...
    @overload
    def getboolean(self, key: AnyStr, fallback: _T) -> Union[bool, _T]: ...
    def getboolean(self, key: AnyStr, fallback: Any = None) -> Any:
        return self._doc.getboolean(self.name, key, fallback=fallback)

    def __repr__(self) -> str:
        return "<veltplg.Section %r>" % (self.name,)


_UNSET: Any = object()

# An edit as the table took it, so that it can be made again on a new load:
# (section name, or None for a section index; section index; key; value).
_Edit = Tuple[Optional[bytes], int, bytes, bytes]


def _file_bytes(path: bytes) -> Optional[bytes]:
    try:
        with builtins.open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def _absolute(path: bytes) -> bytes:
    """path as the plug-in makes it absolute when it loads: the working
    folder in front, nothing resolved (Windows: the system's full path)."""
    if _WINDOWS or os.path.isabs(path):
        return os.path.abspath(path)
    return os.path.join(os.getcwdb(), path)


class Document(Mapping[AnyStr, Section[AnyStr]]):
    """One INI file opened through the plug-in; use it in a with block.

    A mapping of section names to Section objects, in file order, sections
    added during the session last. The keys before the first header are the
    section "" (reachable, not listed).

    doc.save() writes the file at once; a save that did not land raises
    OSError with its cause. Document(path, save=True) also saves when the
    block ends (and after a doc.save() any block or close() saves again if
    there are edits since); a block left through an exception never saves.
    A missing file gives an empty document (saving creates it); a file that
    exists but cannot be read raises OSError, so that no save can replace it
    with an empty document. The path is made absolute at open, so a change
    of the working folder afterwards changes nothing."""

    @overload
    def __init__(
        self: "Document[str]",
        path: PathLike,
        save: bool = ...,
        plugin: Optional[Union[PathLike, _Plugin]] = ...,
        encoding: Optional[str] = ...,
        errors: str = ...,
        binary: Literal[False] = ...,
        raw: bool = ...,
    ) -> None: ...
    @overload
    def __init__(
        self: "Document[bytes]",
        path: PathLike,
        save: bool = ...,
        plugin: Optional[Union[PathLike, _Plugin]] = ...,
        encoding: Optional[str] = ...,
        errors: str = ...,
        *,
        binary: Literal[True],
        raw: bool = ...,
    ) -> None: ...
    @overload
    def __init__(
        self: "Document[Any]",
        path: PathLike,
        save: bool = ...,
        plugin: Optional[Union[PathLike, _Plugin]] = ...,
        encoding: Optional[str] = ...,
        errors: str = ...,
        binary: bool = ...,
        raw: bool = ...,
    ) -> None: ...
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
        encoded = os.fsencode(path)
        if b"\0" in encoded:
            raise ValueError("path holds a NUL byte")
        self._raw_path = _absolute(encoded)
        self._name = os.fsdecode(encoded)
        self._saved_text: Optional[bytes] = None  # what the last save() wrote
        self._load(warn=True)

    def _load(self, warn: bool) -> None:
        """Reads the file into a new handle; the edits start again from it."""
        self._added: List[bytes] = []
        self._edits: List[_Edit] = []
        self._original: Optional[bytes] = None
        if os.path.exists(self._raw_path):
            with builtins.open(self._raw_path, "rb") as f:
                self._original = f.read()
        self._codepage = _code_page()  # the one Create takes, right after
        handle, lines = _messages.load(lambda: self._api.Create(self._raw_path))
        if not handle:
            raise MemoryError("the plug-in could not create a document")
        self._handle = int(handle)
        self._loaded = int(self._api.GetSectionCount(handle))
        if warn:
            _warn_about(self._name, lines, self.encoding)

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

    def _out(self, data: bytes) -> AnyStr:
        if isinstance(data, str):
            return cast(AnyStr, data)
        return cast(AnyStr, data if self.binary else data.decode(self.encoding, self.errors))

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
    def __enter__(self) -> "Document[AnyStr]":
        return self

    def __exit__(self, exc_type: Any, exc: Any, tb: Any) -> None:
        self.close(None if exc_type is None else False)

    def __del__(self) -> None:
        # A document that was never closed is dropped without saving.
        if getattr(self, "_handle", None):
            self._api.Release(self._handle, 0)
            self._handle = None

    def save(self) -> None:
        """Writes the file now and checks that it holds the document's text.

        The document stays open and goes on from the text saved; from now on
        closing it (or the end of its with block) saves too. A save that did
        not land raises OSError with the cause (FileNotFoundError,
        PermissionError, ...). The edits are then kept, unless the file
        changed on disk since it was read: the document is closed then, since
        its edits were made to a text that is no longer there."""
        self._write(reopen=True)
        self._save = True

    def close(self, save: Optional[bool] = None) -> None:
        """Releases the document, writing it back if save (default: when it
        was opened with save=True or saved since, and there is anything to
        write). Raises OSError when a save was asked for and did not land;
        the document is closed all the same."""
        if self._handle is None:
            return
        if save is None:
            save = self._save and (bool(self._edits) or self._saved_text is None)
        if not save:
            handle, self._handle = self._handle, None
            self._api.Release(handle, 0)
            return
        self._write(reopen=False)

    def _write(self, reopen: bool) -> None:
        # The table's Release reports nothing from its save: the file read
        # back tells whether the document's text landed.
        text = self.text()
        handle, self._handle = self._h(), None
        self._api.Release(handle, 1)
        now = _file_bytes(self._raw_path)
        if now == text:
            self._saved_text = text
            if reopen:
                self._load(warn=False)
            return
        error = self._why_not_saved(text, now)
        if reopen and now == self._original:
            # The file is as it was read: a new load and the same edits give
            # the same document back, for the host to fix the cause and retry.
            edits = self._edits
            try:
                self._load(warn=False)
                if not all(self._apply(edit) for edit in edits):
                    raise MemoryError("the plug-in could not store the edits again")
            except (OSError, MemoryError):
                if self._handle is not None:
                    handle, self._handle = self._handle, None
                    self._api.Release(handle, 0)
        raise error

    def _why_not_saved(self, text: bytes, now: Optional[bytes]) -> OSError:
        """The library reports nothing from a save, so the cause is found here."""
        path = os.fsdecode(self._raw_path)

        def fail(code: int, detail: Optional[str] = None) -> OSError:
            return OSError(code, "not saved: " + (detail or os.strerror(code)), path)

        if now != self._original:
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

    def _pairs(self, section: Text) -> List[Tuple[AnyStr, AnyStr]]:
        """Every (key, value) of every section of that name, in order."""
        h = self._h()
        pairs: List[Tuple[AnyStr, AnyStr]] = []
        if not self._codepage.trimmed(self._in(section, "section")):
            k = 0
            while True:  # "" reaches the keys before the first header
                pair = _read(lambda buf, n: int(self._api.GetKeyValueByIndex(h, b"", k, buf, n)))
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
                got = _read(lambda b, n: int(self._api.GetValueByIndex(h, i, k, b, n)))
                pairs.append((self._out(buf.value), self._out(got or b"")))
        return pairs

    def __getitem__(self, section: AnyStr) -> Section[AnyStr]:
        if section not in self:
            raise NoSectionError(section)
        return Section(self, section)

    def __contains__(self, section: object) -> bool:
        if not isinstance(section, (str, bytes)):
            return False
        return not self._codepage.trimmed(self._in(section, "section")) or bool(self._matching(section))

    def __iter__(self) -> Iterator[AnyStr]:
        seen = set()
        for _, name in self._names():
            folded = self._codepage.key(name)
            if folded not in seen:
                seen.add(folded)
                yield self._out(name)

    def __len__(self) -> int:
        return sum(1 for _ in self)

    def __setitem__(self, section: AnyStr, keys: Mapping[AnyStr, AnyStr]) -> None:
        """doc[section] = {key: value, ...} sets each key, adding the section
        when missing. Keys already there and not named stay: nothing can be
        deleted (configparser would replace the whole section)."""
        for key, value in dict(keys).items():
            self.set(section, key, value)

    def __delitem__(self, section: AnyStr) -> None:
        raise TypeError("sections cannot be deleted: the plug-in has no delete operation")

    def sections(self) -> List[AnyStr]:
        """Every section name in order, a name that occurs twice twice."""
        return [self._out(name) for _, name in self._names()]

    def has_section(self, section: AnyStr) -> bool:
        return bool(self._matching(section))

    def has_option(self, section: AnyStr, key: AnyStr) -> bool:
        return self._get(section, key) is not None

    def options(self, section: AnyStr) -> List[AnyStr]:
        """The keys of section, in order, duplicates kept."""
        if section not in self:
            raise NoSectionError(section)
        return [k for k, _ in self._pairs(section)]

    # --- reads ----------------------------------------------------------------------
    def _get(self, section: Text, key: Text) -> Optional[AnyStr]:
        h, sec, k = self._h(), self._in(section, "section"), self._in(key, "key")
        value = _read(lambda buf, n: int(self._api.GetString(h, sec, k, buf, n)))
        return None if value is None else self._out(value)

    @overload  # type: ignore[override]
    def get(self, section: AnyStr, key: AnyStr) -> AnyStr: ...
    @overload
    def get(self, section: AnyStr, key: AnyStr, *, fallback: _T) -> Union[AnyStr, _T]: ...
    def get(self, section: AnyStr, key: AnyStr, *, fallback: Any = _UNSET) -> Any:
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

    def _convert(self, section: AnyStr, key: AnyStr, fallback: Any, conv: Callable[[AnyStr], _T]) -> Any:
        value = self.get(section, key, fallback=_UNSET if fallback is _UNSET else None)
        if value is None:
            return fallback
        return conv(value)

    @overload
    def getint(self, section: AnyStr, key: AnyStr) -> int: ...
    @overload
    def getint(self, section: AnyStr, key: AnyStr, *, fallback: _T) -> Union[int, _T]: ...
    def getint(self, section: AnyStr, key: AnyStr, *, fallback: Any = _UNSET) -> Any:
        return self._convert(section, key, fallback, lambda v: int(v))

    @overload
    def getfloat(self, section: AnyStr, key: AnyStr) -> float: ...
    @overload
    def getfloat(self, section: AnyStr, key: AnyStr, *, fallback: _T) -> Union[float, _T]: ...
    def getfloat(self, section: AnyStr, key: AnyStr, *, fallback: Any = _UNSET) -> Any:
        return self._convert(section, key, fallback, lambda v: float(v))

    @overload
    def getboolean(self, section: AnyStr, key: AnyStr) -> bool: ...
    @overload
    def getboolean(self, section: AnyStr, key: AnyStr, *, fallback: _T) -> Union[bool, _T]: ...
    def getboolean(self, section: AnyStr, key: AnyStr, *, fallback: Any = _UNSET) -> Any:
        def boolean(v: Text) -> bool:
            word = (v.decode(self.encoding, self.errors) if isinstance(v, bytes) else v).strip().lower()
            if word not in BOOLEAN_STATES:
                raise ValueError("Not a boolean: %r" % (v,))
            return BOOLEAN_STATES[word]

        return self._convert(section, key, fallback, boolean)

    @overload  # type: ignore[override]
    def items(self) -> List[Tuple[AnyStr, Section[AnyStr]]]: ...
    @overload
    def items(self, section: AnyStr) -> List[Tuple[AnyStr, AnyStr]]: ...
    def items(self, section: Optional[AnyStr] = None) -> Any:
        """items(): (name, Section) pairs. items(section): the (key, value)
        pairs of section in order, duplicates kept; NoSectionError if missing."""
        if section is None:
            return [(name, Section(self, name)) for name in self]
        if section not in self:
            raise NoSectionError(section)
        return self._pairs(section)

    def index(self, section: AnyStr) -> Optional[int]:
        """The section index of section (exact case, as the plug-in's
        FindSectionIndex compares), or None."""
        i = int(self._api.FindSectionIndex(self._h(), self._in(section, "section")))
        return None if i < 0 else i

    def keys_at(self, section_index: int) -> List[AnyStr]:
        """The keys of section index section_index, in order."""
        h = self._h()
        keys: List[AnyStr] = []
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
    def _apply(self, edit: _Edit) -> bool:
        """Makes an edit through the table and keeps it for a new load."""
        sec, index, k, v = edit
        h = self._h()
        if sec is None:
            self._api.SetValue(h, index, k, v)
            self._edits.append(edit)
            return True
        before = self._api.GetSectionCount(h)
        if self._api.WriteString(h, sec, k, v) == 0:
            return False
        self._edits.append(edit)
        if self._api.GetSectionCount(h) > before:
            self._added.append(sec)
        return True

    def set(self, section: AnyStr, key: AnyStr, value: Text, *, raw: Optional[bool] = None) -> None:
        """Sets key in section (found ignoring case), adding the key to the
        section, and the section to the document, when missing. A CR or LF
        in any of them raises ValueError, and so, unless raw (default: the
        document's), does any that the next load would read differently."""
        sec = self._checked_line(section, "section", raw)
        k, v = self._checked_line(key, "key", raw), self._checked_line(value, "value", raw)
        if not self._apply((sec, 0, k, v)):
            raise MemoryError("the plug-in could not store the value")

    def set_at(self, section_index: int, key: AnyStr, value: Text, *, raw: Optional[bool] = None) -> bool:
        """Sets key (exact case) in section index section_index; a new key
        goes behind the section's last key. True when the key is now there.
        Texts are refused as by set."""
        if isinstance(section_index, bool) or not isinstance(section_index, int):
            raise TypeError("an index is an int")
        if not -(2**31) <= section_index < 2**31:
            raise OverflowError("index out of the 32-bit range")
        k = self._checked_line(key, "key", raw)
        self._apply((None, section_index, k, self._checked_line(value, "value", raw)))
        probe = ctypes.create_string_buffer(1)
        return int(self._api.GetValue(self._h(), section_index, k, probe, 1)) != 0


@overload
def open(  # noqa: A001 - the module's entry point
    path: PathLike,
    save: bool = ...,
    plugin: Optional[Union[PathLike, _Plugin]] = ...,
    encoding: Optional[str] = ...,
    errors: str = ...,
    binary: Literal[False] = ...,
    raw: bool = ...,
) -> Document[str]: ...
@overload
def open(  # noqa: A001
    path: PathLike,
    save: bool = ...,
    plugin: Optional[Union[PathLike, _Plugin]] = ...,
    encoding: Optional[str] = ...,
    errors: str = ...,
    *,
    binary: Literal[True],
    raw: bool = ...,
) -> Document[bytes]: ...
@overload
def open(  # noqa: A001
    path: PathLike,
    save: bool = ...,
    plugin: Optional[Union[PathLike, _Plugin]] = ...,
    encoding: Optional[str] = ...,
    errors: str = ...,
    binary: bool = ...,
    raw: bool = ...,
) -> Document[Any]: ...
def open(  # noqa: A001
    path: PathLike,
    save: bool = False,
    plugin: Optional[Union[PathLike, _Plugin]] = None,
    encoding: Optional[str] = None,
    errors: str = "surrogateescape",
    binary: bool = False,
    raw: bool = False,
) -> Document[Any]:
    """Opens path as a Document (of str, or of bytes with binary=True); see Document."""
    return Document(path, save=save, plugin=plugin, encoding=encoding, errors=errors, binary=binary, raw=raw)
