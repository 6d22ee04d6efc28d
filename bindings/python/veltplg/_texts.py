"""The code page of the plug-in's texts, the rule for which texts of an edit
read back as given, and names folded as the plug-in's lookups compare them."""

import ctypes
import locale
from typing import Any, Dict, Optional, Union

from ._plugin import _WINDOWS


def locale_encoding() -> str:
    """The locale's code page, the one the plug-in's texts are in."""
    getencoding = getattr(locale, "getencoding", None)  # Python 3.11+
    return str(getencoding() if getencoding else locale.getpreferredencoding(False))


class _CodePage:
    """The process's code page as the plug-in takes it when it opens a
    document (the LC_CTYPE locale; the ANSI code page on Windows): which
    bytes lead a double-byte character, and how single-byte characters are
    lowered when names are compared ignoring case. The same tables as
    CodePage in VeltPlgTexts.hpp, made the same way."""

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


# Why a text of an edit would not read back, by the names VeltPlgTexts.hpp's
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
    """VeltPlgTexts.hpp's CheckText: None when a section, key or value that an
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
