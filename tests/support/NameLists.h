// The name lists of a document, built from what it shows: the trimmed names
// of its named sections, and the trimmed keys of one section by section
// index. The plug-in needs neither (its slots read one name at a time);
// tests compare whole lists at once. Each appends to list and gives the
// list's size afterwards (0, leaving the list alone, for a section index
// that names no section).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/Veltor.h"

namespace velt::test {

inline std::size_t CollectSectionNames(const Veltor &doc, std::vector<std::string> &list) {
    for (const Section &section : doc.Sections())
        if (const Text name = doc.NameOf(section); name.len != 0)
            list.emplace_back(doc.Rules().Trim(doc.View(name)));
    return list.size();
}

inline std::size_t CollectKeyNames(const Veltor &doc, int32_t nSecIndex, std::vector<std::string> &list) {
    const std::optional<uint32_t> pos = doc.NamedSectionAt(nSecIndex);
    if (!pos) return 0;
    for (const Item &item : doc.Items(doc.Sections()[*pos]))
        if (item.szKey.len != 0) list.emplace_back(doc.Rules().Trim(doc.View(item.szKey)));
    return list.size();
}

// The snapshot GetSectionName reads, name by name.
inline std::vector<std::string> Snapshot(const Veltor &doc) {
    std::vector<std::string> out;
    for (int32_t n = 0; const std::optional<std::string_view> name = doc.GetSectionName(n); ++n)
        out.emplace_back(*name);
    return out;
}

}  // namespace velt::test
