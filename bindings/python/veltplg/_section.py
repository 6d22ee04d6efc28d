"""A section as a mapping of its keys, and configparser's errors and words."""

import configparser as _configparser
from typing import (TYPE_CHECKING, Any, AnyStr, Dict, Iterator, MutableMapping, Optional, TypeVar, Union, cast,
                    overload)

if TYPE_CHECKING:
    from ._document import Document

Text = Union[str, bytes]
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
