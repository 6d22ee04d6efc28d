// The lookups and index views as plain scans in position order, the way the
// document answered them before it had indexes: tests and the slots fuzzer
// compare the document's answers with these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "document/Veltor.h"

namespace velt::test {

class ReferenceScan {
public:
    explicit ReferenceScan(const Veltor &doc) : m_doc(doc), m_rules(doc.Rules()) {}

    int32_t FindSecItem(const char *lpSec, int32_t *pnSecPos) const {
        *pnSecPos = -1;
        std::string_view given = m_rules.Trim(lpSec);
        for (std::size_t pos = 0; pos < Sections().size(); ++pos) {
            if (m_rules.EqualsNoCase(m_doc.View(Sections()[pos].szName), given)) {
                *pnSecPos = static_cast<int32_t>(pos);
                return 1;
            }
        }
        return 0;
    }

    int32_t FindItem(const char *lpSec, const char *lpKey, int32_t *pnSecPos, int32_t *pnItemPos) const {
        *pnSecPos = -1;
        *pnItemPos = -1;
        std::string_view sec(lpSec), key(lpKey);
        for (std::size_t pos = 0; pos < Sections().size(); ++pos) {
            const Section &section = Sections()[pos];
            if (!m_rules.EqualsNoCase(m_doc.View(section.szName), sec)) continue;
            *pnSecPos = static_cast<int32_t>(pos);
            for (std::size_t i = 0; i < section.vecItems.size(); ++i) {
                const Item &item = section.vecItems[i];
                if (item.nType != ITEM_KEYVALUE) continue;
                if (m_rules.EqualsNoCase(m_rules.Trim(m_doc.View(item.szKey)), key)) {
                    *pnItemPos = static_cast<int32_t>(i);
                    return 1;
                }
            }
        }
        return 0;
    }

    int32_t NamedSectionAt(int32_t n) const {
        int32_t counter = 0;
        for (std::size_t pos = 0; pos < Sections().size(); ++pos) {
            if (Sections()[pos].szName.len == 0) continue;
            if (counter == n) return static_cast<int32_t>(pos);
            ++counter;
        }
        return -1;
    }

    int32_t KeyedItemAt(const Section &section, int32_t n) const {
        int32_t counter = 0;
        for (std::size_t pos = 0; pos < section.vecItems.size(); ++pos) {
            if (section.vecItems[pos].szKey.len == 0) continue;
            if (counter == n) return static_cast<int32_t>(pos);
            ++counter;
        }
        return -1;
    }

    int32_t SectionCount() const {
        int32_t count = 0;
        for (const Section &s : Sections()) count += s.szName.len != 0;
        return count;
    }

    int32_t FindSectionIndex(const char *lpSec) const {
        int32_t index = 0;
        for (const Section &s : Sections()) {
            if (s.szName.len == 0) continue;
            if (m_rules.Trim(m_doc.View(s.szName)) == std::string_view(lpSec)) return index;
            ++index;
        }
        return -1;
    }

    // GetValue's and SetValue's search: the first item with a key equal to
    // lpKey byte for byte.
    int32_t ExactKey(const Section &section, const char *lpKey) const {
        for (std::size_t i = 0; i < section.vecItems.size(); ++i) {
            const Item &item = section.vecItems[i];
            if (item.szKey.len != 0 && m_doc.View(item.szKey) == std::string_view(lpKey)) return static_cast<int32_t>(i);
        }
        return -1;
    }

    // Where the document and the scans answer differently for these names,
    // a description of the first difference; empty when they agree.
    std::string Compare(const char *lpSec, const char *lpKey) const {
        int32_t a = 0, b = 0, c = 0, d = 0;
        if (m_doc.FindSecItem(lpSec, &a) != FindSecItem(lpSec, &b) || a != b) return "FindSecItem";
        int32_t ra = m_doc.FindItem(lpSec, lpKey, &a, &b), rb = FindItem(lpSec, lpKey, &c, &d);
        if (ra != rb || a != c || b != d) return "FindItem";
        if (m_doc.FindSectionIndex(lpSec) != FindSectionIndex(lpSec)) return "FindSectionIndex";
        if (m_doc.GetSectionCount() != SectionCount()) return "GetSectionCount";
        const int32_t sections = SectionCount();
        for (int32_t n : {-1, 0, 1, sections / 2, sections - 1, sections}) {
            const int32_t pos = NamedSectionAt(n);
            if (m_doc.NamedSectionAt(n) != pos) return "NamedSectionAt";
            if (pos == -1) continue;
            const Section &section = Sections()[static_cast<std::size_t>(pos)];
            int32_t keys = 0;
            for (const Item &item : section.vecItems) keys += item.szKey.len != 0;
            if (m_doc.GetKeyCount(n) != keys) return "GetKeyCount";
            for (int32_t k : {-1, 0, 1, keys / 2, keys - 1, keys})
                if (m_doc.KeyedItemAt(section, k) != KeyedItemAt(section, k)) return "KeyedItemAt";
            // GetValue through its result: found or not, and the value.
            char got[64] = {}, want[64] = {};
            const int32_t item = ExactKey(section, lpKey);
            const int32_t r = m_doc.GetValue(n, lpKey, got, sizeof got);
            if (r != (item != -1 ? 1 : 0)) return "GetValue";
            if (item != -1) {
                std::string_view v = m_doc.View(section.vecItems[static_cast<std::size_t>(item)].szValue);
                v.copy(want, std::min<std::size_t>(v.size(), m_rules.CutAt(v, sizeof want - 1)));
                if (std::string_view(got) != std::string_view(want)) return "GetValue text";
            }
        }
        return {};
    }

private:
    const std::vector<Section> &Sections() const { return m_doc.Sections(); }

    const Veltor &m_doc;
    const TextRules &m_rules;
};

}  // namespace velt::test
