// Rendering the document as INI text, to a file or to a host buffer. Both
// give every named section a header line and every item one line, in the
// same order and of the same shapes.
#include "document/Veltor.h"

#include <cstring>
#include <string>

namespace velt {

namespace {

// Calls out(piece) for every piece of every line, lineEnd closing each line.
template <class Out>
void RenderLines(const Veltor &doc, std::string_view lineEnd, Out &&out) {
    // The byte-order mark the loader kept goes back in front of "[" when a
    // header is still the first line, where a load drops it again.
    bool first = doc.LeadingBom();
    for (const Section &section : doc.Sections()) {
        if (section.szName.len != 0) {
            if (first) out("\xEF\xBB\xBF");
            first = false;
            out("[");
            out(doc.View(section.szName));
            out("]");
            out(lineEnd);
        }
        for (const Item &item : section.vecItems) {
            first = false;
            if (item.nType != ITEM_KEYVALUE) {
                out(doc.View(item.szComment));
            } else {
                out(doc.View(item.szKey));
                out("=");
                out(doc.View(item.szValue));
                if (item.szComment.len != 0) {
                    out(";");
                    out(doc.View(item.szComment));
                }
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
