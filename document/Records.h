// The records a document is made of, as every part of it sees them: a text,
// an item, a section, and the positions that name them.
//
// The field names are the design's (szKey, szValue, szComment, nType), and
// two of them mislead: an "sz" field is not a NUL-terminated string but a
// Text, a byte range in one of the document's stores (TextStore), and an
// ITEM_RAWLINE is a blank line as well as a comment.
#pragma once

#include <cstdint>
#include <string_view>

namespace velt {

enum class ItemType : uint32_t {
    ITEM_KEYVALUE = 0,  // a key/value line
    ITEM_RAWLINE = 1,   // a comment or blank line, its text in szComment
};

// A byte range in one of the document's stores: the type of every sz
// field. It is not NUL-terminated; TextStore::View gives its bytes.
struct Text {
    uint32_t off = 0;  // top bit (TextStore::EDIT_BIT) set: the number of a slot in the edit store
    uint32_t len = 0;
};

struct Item {
    ItemType nType = ItemType::ITEM_KEYVALUE;
    Text szKey;
    Text szValue;
    Text szComment;
};

// A section: where its items are, and its name and header line in packed
// form. Only the Outline reads these fields; everyone else asks it
// (Outline::Items, NameOf, HeaderLine): what the design calls the section's
// szName is the Text that NameOf gives. The name is a Text of 16-bit
// length, and the header line, which holds it, is the bytes in front of the
// name (at least its "[") and behind it (at least "]"); where those do not
// fit, the Outline keeps the name and the line in a list of its own.
struct Section {
    uint32_t nItemsAt = 0;   // where its items start (see Outline::ItemsOf)
    uint32_t nItems = 0;     // how many there are, and, despite the name, a flag (Outline::OWNED_ITEMS)
    uint32_t nNameOff = 0;   // the name's Text::off
    uint32_t nNameForm = 0;  // the name's length, then the bytes in front and behind (see Outline)
};
static_assert(sizeof(Section) == 16, "many short sections: keep it small");

// A section position (in the outline's sections) and an item position (in
// its items): raw list places, as FindItem gives them.
struct ItemPos {
    uint32_t nSecPos;
    uint32_t nItemPos;
};

// A key and its value as stored, for GetKeyValueByIndex.
struct KeyValueView {
    std::string_view svKey;
    std::string_view svValue;
};

// Where SaveToBuffer put the text: nLength bytes from pBuf, no NUL.
struct SavedText {
    char *pBuf;
    uint32_t nLength;
};

}  // namespace velt
