// The read operations. Three ways of choosing a target: by name ignoring
// case (the lookups), by section and key index (the index views), and by
// exact comparison with listed names or stored keys.
#include "document/Veltor.h"

#include <cstring>

namespace velt {

// Writes a (or a "=" b when join) into a host buffer of nBufLen bytes:
// cleared first, cut at a character boundary to leave room for the NUL.
int32_t Veltor::CopyToBuffer(std::string_view a, std::string_view b, bool join, char *lpBuf,
                             uint32_t nBufLen, const TextRules &rules) {
    if (nBufLen == 0) return 0;
    std::memset(lpBuf, 0, nBufLen);
    std::size_t room = nBufLen - 1;
    std::size_t n = rules.CutAt(a, room);
    if (n > 0) std::memcpy(lpBuf, a.data(), n);  // an empty text may have no data pointer
    if (join && n == a.size() && room > n) {
        lpBuf[n++] = '=';
        std::size_t m = rules.CutAt(b, room - n);
        if (m > 0) std::memcpy(lpBuf + n, b.data(), m);
    }
    return 1;
}

int64_t Veltor::CopyName(std::string_view name, char *lpBuf) const {
    std::size_t n = m_rules.CutAt(name, kMaxNameBytes);
    if (n > 0) std::memcpy(lpBuf, name.data(), n);
    lpBuf[n] = '\0';
    return 0;
}

int32_t Veltor::GetString(const char *lpSec, const char *lpKey, char *lpBuf,
                          uint32_t nBufLen) const {
    int32_t secPos, itemPos;
    if (FindItem(lpSec, lpKey, &secPos, &itemPos) == 0) return 0;
    const Item &item = m_vecSections[static_cast<std::size_t>(secPos)].vecItems[static_cast<std::size_t>(itemPos)];
    return CopyToBuffer(View(item.szValue), {}, false, lpBuf, nBufLen, m_rules);
}

int32_t Veltor::GetKeyValueByIndex(const char *lpSec, int32_t nKeyIndex, char *lpBuf,
                                   uint32_t nBufLen) const {
    int32_t secPos;
    FindSecItem(lpSec, &secPos);
    if (secPos == -1) return 0;
    const Section &section = m_vecSections[static_cast<std::size_t>(secPos)];
    int32_t itemPos = KeyedItemAt(section, nKeyIndex);
    if (itemPos == -1) return 0;
    const Item &item = section.vecItems[static_cast<std::size_t>(itemPos)];
    return CopyToBuffer(View(item.szKey), View(item.szValue), true, lpBuf, nBufLen, m_rules);
}

int32_t Veltor::GetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, char *lpBuf,
                                uint32_t nBufLen) const {
    int32_t secPos = NamedSectionAt(nSecIndex);
    if (secPos == -1) return 0;
    const Section &section = m_vecSections[static_cast<std::size_t>(secPos)];
    int32_t itemPos = KeyedItemAt(section, nKeyIndex);
    if (itemPos == -1) return 0;
    return CopyToBuffer(View(section.vecItems[static_cast<std::size_t>(itemPos)].szValue), {}, false,
                        lpBuf, nBufLen, m_rules);
}

int32_t Veltor::FindSectionIndex(const char *lpSec) const {
    // Exact comparison with the trimmed names of the named sections, in
    // section-index order: the first such section gives its index.
    std::string_view given(lpSec);
    auto matches = [&](uint32_t secPos) {
        return TextRules::EqualsExact(m_rules.Trim(View(m_vecSections[secPos].szName)), given);
    };
    if (NamedListReady()) {
        if (!m_secTrimmed.Built()) {
            try {
                m_secTrimmed.Build(static_cast<uint32_t>(m_vecNamedPos.size()), [&](uint32_t index, uint32_t *hash) {
                    *hash = TextRules::HashExact(m_rules.Trim(View(m_vecSections[m_vecNamedPos[index]].szName)));
                    return true;
                });
            } catch (...) {
                m_secTrimmed.Clear();
            }
        }
        if (m_secTrimmed.Built()) {
            for (uint32_t i = m_secTrimmed.First(TextRules::HashExact(given)); i != PositionChains::kEnd;
                 i = m_secTrimmed.Next(i))
                if (matches(m_vecNamedPos[i])) return static_cast<int32_t>(i);
            return -1;
        }
    }
    int32_t index = 0;
    for (std::size_t pos = 0; pos < m_vecSections.size(); ++pos) {
        if (m_vecSections[pos].szName.len == 0) continue;
        if (matches(static_cast<uint32_t>(pos))) return index;
        ++index;
    }
    return -1;
}

int32_t Veltor::GetSectionCount() const {
    if (NamedListReady()) return static_cast<int32_t>(m_vecNamedPos.size());
    int32_t count = 0;
    for (const Section &section : m_vecSections)
        if (section.szName.len != 0) ++count;
    return count;
}

int32_t Veltor::GetKeyCount(int32_t nSecIndex) const {
    int32_t secPos = NamedSectionAt(nSecIndex);
    if (secPos == -1) return 0;
    const SectionKeys *keys = KeysOf(static_cast<uint32_t>(secPos));
    if (keys != nullptr && keys->chains) return static_cast<int32_t>(keys->chains->keyed.size());
    int32_t count = 0;
    for (const Item &item : m_vecSections[static_cast<std::size_t>(secPos)].vecItems)
        if (item.szKey.len != 0) ++count;
    return count;
}

int64_t Veltor::GetSectionName(int32_t nSecIndex, char *lpBuf) const {
    if (nSecIndex < 0 || static_cast<std::size_t>(nSecIndex) >= m_vecSectionNames.size())
        return 1111;
    return CopyName(View(m_vecSectionNames[static_cast<std::size_t>(nSecIndex)]), lpBuf);
}

int64_t Veltor::GetKeyName(int32_t nSecIndex, int32_t nKeyIndex, char *lpBuf) const {
    // A section index that names no section has no keys: out of range too.
    int32_t secPos = NamedSectionAt(nSecIndex);
    if (secPos == -1) return 1145;
    const Section &section = m_vecSections[static_cast<std::size_t>(secPos)];
    int32_t itemPos = KeyedItemAt(section, nKeyIndex);
    if (itemPos == -1) return 1145;
    return CopyName(m_rules.Trim(View(section.vecItems[static_cast<std::size_t>(itemPos)].szKey)), lpBuf);
}

int32_t Veltor::GetValue(int32_t nSecIndex, const char *lpKey, char *lpBuf, uint32_t nBufLen) const {
    int32_t secPos = NamedSectionAt(nSecIndex);
    if (secPos == -1) return 0;
    int32_t itemPos = FindExactKey(static_cast<uint32_t>(secPos), lpKey);
    if (itemPos == -1) return 0;
    const Item &item = m_vecSections[static_cast<std::size_t>(secPos)].vecItems[static_cast<std::size_t>(itemPos)];
    return CopyToBuffer(View(item.szValue), {}, false, lpBuf, nBufLen, m_rules);
}

}  // namespace velt
