// A document's records as plain strings, so that tests compare whole
// documents at once, and documents made straight from bytes.
#pragma once

#include <string>
#include <vector>

#include "document/Veltor.h"

namespace velt::test {

// One string per record, in list order: "[name]" for a section (the unnamed
// leading one is "[]"), "kv:key|value|comment" for a key/value item and
// "raw:text" for a raw line (any key or value it carries is appended).
inline std::vector<std::string> Records(const Veltor &doc) {
    std::vector<std::string> out;
    for (const Section &s : doc.Sections()) {
        out.push_back("[" + std::string(doc.View(doc.NameOf(s))) + "]");
        for (std::size_t n = 0; n < doc.Items(s).size(); ++n) {
            const Item i = doc.Items(s)[n];
            std::string key(doc.View(i.szKey)), value(doc.View(i.szValue)),
                comment(doc.View(i.szComment));
            if (i.nType == ItemType::ITEM_KEYVALUE)
                out.push_back("kv:" + key + "|" + value + "|" + comment);
            else if (i.nType == ItemType::ITEM_RAWLINE)
                out.push_back("raw:" + comment + (key.empty() && value.empty() ? "" : "|" + key + "|" + value));
            else
                out.push_back("type" + std::to_string(static_cast<uint32_t>(i.nType)));
            // A blank line counted by the item before it is a record all the same.
            out.insert(out.end(), doc.Items(s).BlanksAfter(n), "raw: ");
        }
    }
    return out;
}

// The document's text written to path, which need not be its own file:
// the writer a save uses, sent elsewhere.
inline bool SaveTo(const Veltor &doc, const std::string &path) {
    return WriteFile(doc.Records(), doc.Texts(), path.c_str(), {});
}

// A document parsed from bytes in memory; its path is empty.
// The two ways of reading the lines, which must give the same records.
inline constexpr Veltor::Scan BOTH_SCANS[] = {Veltor::Scan::BYTES, Veltor::Scan::BLOCKS};
inline const char *ScanName(Veltor::Scan scan) { return scan == Veltor::Scan::BYTES ? "the byte way" : "the block scan"; }

struct Parsed {
    explicit Parsed(const std::string &bytes, Veltor::Scan scan = Veltor::Scan::BY_SIZE) : doc("") {
        doc.Parse(bytes, scan);
    }
    Veltor doc;
};

}  // namespace velt::test
