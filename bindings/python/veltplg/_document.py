"""One INI file opened through the plug-in: the Document, and open()."""

import builtins
import ctypes
import errno as _errno
import os
import tempfile
from typing import (Any, AnyStr, Callable, Iterator, List, Literal, Mapping, Optional, Tuple, TypeVar, Union, cast,
                    overload)

from ._messages import _messages, _warn_about
from ._plugin import _NAME_BUFFER_SIZE, _U32, _WINDOWS, PathLike, _Plugin, _read, load_plugin
from ._section import BOOLEAN_STATES, NoOptionError, NoSectionError, Section, Text
from ._texts import _WHY, _WHY_VALUE_TRIMMED, _check_text, _code_page, locale_encoding

_T = TypeVar("_T")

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
