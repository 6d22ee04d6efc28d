// Rendering the document as INI text, to a file or to a host buffer. Both
// give every header line and every item one line, in the same order and of
// the same shapes.
#include "document/Veltor.h"

#include <cstring>
#include <string>

namespace velt {

namespace {

bool EndsWith(std::string_view s, char ch) { return !s.empty() && s.back() == ch; }

// A text of the file that ends the line must not end in a blank (the next
// load trims it) or in an odd run of CRs (the last CR would pair with the
// CR of the line end and take it into the line); the loader's trimming can
// leave either, as in "v\r " read as "v\r".
bool NeedsTabBehind(std::string_view s) {
    if (EndsWith(s, ' ')) return true;
    std::size_t crs = 0;
    while (crs < s.size() && s[s.size() - 1 - crs] == '\r') ++crs;
    return crs % 2 == 1;
}

// Calls out(piece) for every piece of every line, lineEnd closing each line.
//
// A loaded file comes back as a text that loads into the same document and
// renders to itself. Header lines are given back as they were read. Key/value
// lines take the shape "key=value;comment", and where a text of the file
// would lose a blank, a tab or a CR on the next load, one character that the
// trimming takes instead is written beside it: a key that ends in a tab gets
// " \t" (the tab goes with the trailing tabs, the blank with the blanks), a
// value that begins with a blank gets a tab in front, a last text that ends
// in a blank or a lone CR gets a tab behind, and a value ending in a tab that
// had an empty comment keeps its ";". Texts made by edits are written as
// they are.
template <class Out>
void RenderLines(const Veltor &doc, std::string_view lineEnd, Out &&out) {
    for (const Section &section : doc.Sections()) {
        if (section.szLine.len != 0) {
            out(doc.View(section.szLine));
            out(lineEnd);
        } else if (section.szName.len != 0) {
            out("[");
            out(doc.View(section.szName));
            out("]");
            out(lineEnd);
        }
        for (const Item &item : section.vecItems) {
            if (item.nType != ITEM_KEYVALUE) {
                out(doc.View(item.szComment));
                out(lineEnd);
                continue;
            }
            const std::string_view key = doc.View(item.szKey), value = doc.View(item.szValue),
                                   comment = doc.View(item.szComment);
            out(key);
            if (Veltor::FromFile(item.szKey) && EndsWith(key, '\t')) out(" \t");
            out("=");
            const bool fileValue = Veltor::FromFile(item.szValue);
            if (fileValue && value[0] == ' ') out("\t");
            out(value);
            if (!comment.empty()) {
                out(";");
                out(comment);
                if (Veltor::FromFile(item.szComment) && NeedsTabBehind(comment)) out("\t");
            } else if (fileValue && NeedsTabBehind(value)) {
                out("\t");
            } else if (fileValue && EndsWith(value, '\t')) {
                out(";");
            }
            out(lineEnd);
        }
    }
}

}  // namespace

bool Veltor::Save(const char *lpPath) const {
    const bool own = lpPath == nullptr || *lpPath == '\0' || m_csPath == lpPath;
    if (own && m_csPath.empty()) return false;
    // What was never read must not be replaced by the part that was.
    if (own && m_bLoadIncomplete) return false;
    // The own file is the one read, wherever the host's working folder is
    // now, and only while it is unchanged.
    const std::string target = own ? m_csSavePath : std::string(lpPath);
    // The file is replaced whole or not at all (see SafeFileWriter); a
    // writer left without Commit, by a failure or a throw, removes its traces.
    platform::SafeFileWriter file;
    if (!file.Open(target.c_str(), own ? &m_fileIdentity : nullptr)) return false;
    // Lines end in LF here; the file writer stores every LF as CR LF.
    bool ok = true;
    RenderLines(*this, "\n", [&](std::string_view piece) {
        if (ok && !piece.empty()) ok = file.Write(piece.data(), piece.size());
    });
    return ok && file.Commit();
}

char *Veltor::SaveToBuffer(uint32_t *pnLength) const {
    *pnLength = 0;
    uint64_t total = 0;
    RenderLines(*this, "\r\n", [&](std::string_view piece) { total += piece.size(); });
    if (total > UINT32_MAX) return nullptr;  // the count could not say it

    char *buffer = platform::AllocHostBuffer(static_cast<std::size_t>(total));
    if (buffer == nullptr) return nullptr;
    char *at = buffer;
    RenderLines(*this, "\r\n", [&](std::string_view piece) {
        if (!piece.empty()) std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    });
    *pnLength = static_cast<uint32_t>(total);
    return buffer;
}

}  // namespace velt
