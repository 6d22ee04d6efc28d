// Construction, destruction and the edit store of a document.
#include "document/Veltor.h"

#include <cstring>
#include <stdexcept>

namespace velt {

namespace {
constexpr std::string_view kBlankLine = " ";
}

Veltor::Veltor(const char *lpPath) : m_rules(platform::CodePage::Current()) {
    // Offset 0 of the edit store is the single blank of every blank line.
    m_csEdits.assign(kBlankLine);
    Load(lpPath);
}

Veltor::~Veltor() = default;

Text Veltor::StoreText(std::string_view s) {
    if (s == kBlankLine) return Text{kEditBit, 1};
    if (s.empty()) return Text{};
    // Offsets must stay below the flag bit.
    if (s.size() > kEditBit - 1 - m_csEdits.size()) throw std::length_error("edit store full");
    Text t{static_cast<uint32_t>(m_csEdits.size()) | kEditBit, static_cast<uint32_t>(s.size())};
    m_csEdits.append(s.data(), s.size());
    return t;
}

}  // namespace velt
