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

# The package's modules, each one concern: _plugin (finding and loading the
# plug-in, the ctypes table), _texts (the code page, name folding, which texts
# read back), _messages (the loader's messages as ParseWarnings), _section
# (Section and configparser's errors) and _document (Document and open).
from ._document import Document, open
from ._messages import ParseWarning
from ._plugin import PathLike as PathLike
from ._plugin import _Plugin as _Plugin
from ._plugin import load_plugin
from ._section import BOOLEAN_STATES, NoOptionError, NoSectionError, Section
from ._section import Text as Text
from ._texts import locale_encoding as locale_encoding
from ._texts import read_back_problem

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

# The classes are the package's, whichever module defines them: in reprs,
# tracebacks and pickles they are veltplg.Document, veltplg.NoSectionError...
for _cls in (Document, Section, NoSectionError, NoOptionError, ParseWarning, _Plugin):
    _cls.__module__ = __name__
del _cls
