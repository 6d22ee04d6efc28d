// The lookups and index views as plain scans in position order, the way the
// document answered them before it had indexes: tests and the slots fuzzer
// compare the document's answers with these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document/Veltor.h"

namespace velt::test {

// Answers each lookup by walking the sections, and where needed their items, from the front up to
// the first match, keeping no result between calls. Compare puts one section name and one key to
// both sides and stops at the first disagreement; each numbered section it finds leads on to the
// checks of that section's items. Two numberings run through the code: positions count every
// section or item, while the n and index forms count just those with a name or key.
class ReferenceScan {
public:
    explicit ReferenceScan(const Veltor &doc) : m_doc(doc), m_rules(doc.Rules()) {}

    // The argument is trimmed but the stored name is not, and case is ignored. Of sections with
    // equal names the first wins.
    std::optional<uint32_t> FindSecItem(const char *lpSec) const {
        std::string_view given = m_rules.Trim(lpSec);
        for (std::size_t pos = 0; pos < Sections().size(); ++pos)
            if (m_rules.EqualsNoCase(m_doc.View(m_doc.NameOf(Sections()[pos])), given)) return static_cast<uint32_t>(pos);
        return std::nullopt;
    }

    std::optional<ItemPos> FindItem(const char *lpSec, const char *lpKey) const {
        std::string_view sec(lpSec), key(lpKey);
        for (std::size_t pos = 0; pos < Sections().size(); ++pos) {
            const Section &section = Sections()[pos];
            // A matching section without the key does not end the search: with section s holding
            // a, then section S holding b, looking for s and b goes on to {1, 0}.
            if (!m_rules.EqualsNoCase(m_doc.View(m_doc.NameOf(section)), sec)) continue;
            for (std::size_t i = 0; i < m_doc.Items(section).size(); ++i) {
                const Item &item = m_doc.Items(section)[i];
                // Items of other types are passed over but still take up a position, so i stays an
                // index into Items(section).
                if (item.nType != ItemType::ITEM_KEYVALUE) continue;
                if (m_rules.EqualsNoCase(m_rules.Trim(m_doc.View(item.szKey)), key))
                    return ItemPos{static_cast<uint32_t>(pos), static_cast<uint32_t>(i)};
            }
        }
        return std::nullopt;
    }

    // With the names "", "a", "", "b", n = 1 gives position 3. A negative n finds nothing, as
    // counter starts at 0 and just rises.
    std::optional<uint32_t> NamedSectionAt(int32_t n) const {
        int32_t counter = 0;
        for (std::size_t pos = 0; pos < Sections().size(); ++pos) {
            if (m_doc.NameOf(Sections()[pos]).len == 0) continue;
            if (counter == n) return static_cast<uint32_t>(pos);
            ++counter;
        }
        return std::nullopt;
    }

    // Items with an empty key are not counted: with the keys a, empty, b, n = 1 gives position 2.
    std::optional<uint32_t> KeyedItemAt(const Section &section, int32_t n) const {
        int32_t counter = 0;
        for (std::size_t pos = 0; pos < m_doc.Items(section).size(); ++pos) {
            if (m_doc.Items(section)[pos].szKey.len == 0) continue;
            if (counter == n) return static_cast<uint32_t>(pos);
            ++counter;
        }
        return std::nullopt;
    }

    std::size_t SectionCount() const {
        std::size_t count = 0;
        for (const Section &s : Sections()) count += m_doc.NameOf(s).len != 0;
        return count;
    }

    // Unlike FindSecItem, this trims the stored name and not lpSec, and heeds case. The result
    // fits NamedSectionAt's n; it is not an index into Sections().
    std::optional<int32_t> FindSectionIndex(const char *lpSec) const {
        int32_t index = 0;
        for (const Section &s : Sections()) {
            if (m_doc.NameOf(s).len == 0) continue;
            if (m_rules.Trim(m_doc.View(m_doc.NameOf(s))) == std::string_view(lpSec)) return index;
            ++index;
        }
        return std::nullopt;
    }

    // GetValue's and SetValue's search: the first item with a key equal to
    // lpKey byte for byte.
    std::optional<uint32_t> ExactKey(const Section &section, const char *lpKey) const {
        for (std::size_t i = 0; i < m_doc.Items(section).size(); ++i) {
            const Item &item = m_doc.Items(section)[i];
            // The length test makes an empty lpKey find nothing, even when the section has items
            // without a key.
            if (item.szKey.len != 0 && m_doc.View(item.szKey) == std::string_view(lpKey))
                return static_cast<uint32_t>(i);
        }
        return std::nullopt;
    }

    // Where the document and the scans answer differently for these names,
    // a description of the first difference; empty when they agree.
    std::string Compare(const char *lpSec, const char *lpKey) const {
        if (m_doc.FindSecItem(lpSec) != FindSecItem(lpSec)) return "FindSecItem";
        if (!Same(m_doc.FindItem(lpSec, lpKey), FindItem(lpSec, lpKey))) return "FindItem";
        if (m_doc.FindSectionIndex(lpSec) != FindSectionIndex(lpSec)) return "FindSectionIndex";
        if (m_doc.GetSectionCount() != SectionCount()) return "GetSectionCount";
        const auto sections = static_cast<int32_t>(SectionCount());
        // Both ends and one step beyond them: 20 named sections give -1, 0, 1, 10, 19 and 20, of
        // which the first and last must find nothing. Small counts just repeat some values.
        for (int32_t n : {-1, 0, 1, sections / 2, sections - 1, sections}) {
            const std::optional<uint32_t> pos = NamedSectionAt(n);
            if (m_doc.NamedSectionAt(n) != pos) return "NamedSectionAt";
            if (!pos) continue;
            const Section &section = Sections()[*pos];
            int32_t keys = 0;
            for (const Item &item : m_doc.Items(section)) keys += item.szKey.len != 0;
            // GetKeyCount and GetValue take the named index n, KeyedItemAt the section itself.
            if (m_doc.GetKeyCount(n) != static_cast<std::size_t>(keys)) return "GetKeyCount";
            for (int32_t k : {-1, 0, 1, keys / 2, keys - 1, keys})
                if (m_doc.KeyedItemAt(section, k) != KeyedItemAt(section, k)) return "KeyedItemAt";
            // GetValue: found or not, and the value.
            const std::optional<uint32_t> item = ExactKey(section, lpKey);
            const std::optional<std::string_view> got = m_doc.GetValue(n, lpKey);
            if (got.has_value() != item.has_value()) return "GetValue";
            // Both sides have found an item by now, so got can be dereferenced. Comparing the text
            // shows a wrong pick among duplicate keys with different values.
            if (item && *got != m_doc.View(m_doc.Items(section)[*item].szValue)) return "GetValue text";
        }
        return {};
    }

private:
    static bool Same(std::optional<ItemPos> a, std::optional<ItemPos> b) {
        // Two empty answers agree, one empty answer does not; past this line both hold a position.
        if (!a || !b) return a.has_value() == b.has_value();
        return a->nSecPos == b->nSecPos && a->nItemPos == b->nItemPos;
    }
    const std::vector<Section> &Sections() const { return m_doc.Sections(); }

    // Held by reference: the document must outlive the scan, and edits to it show in the next
    // call.
    const Veltor &m_doc;
    const TextRules &m_rules;
};

}  // namespace velt::test
