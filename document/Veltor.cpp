// A document's life: made by loading a file, written back by Save.
#include "document/Veltor.h"

#include <utility>

#include "platform/CodePage.h"
#include "platform/LoadPath.h"

namespace velt {

VELT_LOAD_PATH Veltor::Veltor(std::string_view lpPath) : m_rules(platform::CodePage::Current()) {
    Load(lpPath);
}

VELT_LOAD_PATH Veltor::~Veltor() = default;

VELT_LOAD_PATH void Veltor::Load(std::string_view lpPath) {
    platform::FileContents file = m_origin.Read(lpPath);
    if (file.status != platform::FileContents::Status::READ) return;
    const std::string_view bytes(file.pBytes.get(), file.size);
    m_texts.TakeFile(std::move(file.pBytes));
    // A short read or a NUL byte ends the data before the end of the file;
    // the parse finds the first NUL as it counts the lines.
    const std::size_t nul = ParseToNul(bytes, Scan::BY_SIZE);
    m_origin.Complete(file.bWhole && nul >= file.size);
}

void Veltor::Parse(std::string_view data, Scan scan) { ParseToNul(data, scan); }

VELT_LOAD_PATH std::size_t Veltor::ParseToNul(std::string_view data, Scan scan) {
    m_index.Drop();
    m_nSnapshotNames = 0;
    const std::size_t nul = ParseInto(data, scan, m_rules, m_texts, m_outline, m_index.NameTagsToFill());
    // The section-name snapshot: the named sections there are now.
    m_nSnapshotNames = m_outline.CountNamed();
    return nul;
}

bool Veltor::Save() const {
    // What was never read must not be replaced by the part that was. The own
    // file is the one read, wherever the host's working folder is now, and
    // only while it is unchanged.
    if (!m_origin.MaySave()) return false;
    return WriteFile(m_outline, m_texts, m_origin.AbsolutePath().c_str(), m_origin.ReadFrom());
}

}  // namespace velt
