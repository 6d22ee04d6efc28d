// Veltor: one INI file held in memory, from Create to Release (the design's
// name for the document). A thin facade: the operations the plug-in's table
// needs, over the parts that hold the document, each a type of its own:
//
// - TextRules: the code page's rules for texts (trimming, searching,
//   comparing), taken when the document is created;
// - Origin: the file the text came from, and whether a save may replace it;
// - TextStore: the bytes every text lies in, the file's and the edits';
// - Outline: the sections and their items, as Texts into that store;
// - NameIndex: the lookups by name and by index, with their lazy indexes.
//
// The loader (Loader.h) fills the outline and the store, the edits change
// them (Edits.cpp), the writer renders them (Writer.h).
//
// The operations speak C++: names come in as string_views, and what is
// found goes out as a std::optional of a position or of a view into the
// stores. Copying into host buffers and the slots' result codes belong to
// the plug-in (plugin/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/Loader.h"
#include "document/NameIndex.h"
#include "document/Origin.h"
#include "document/Outline.h"
#include "document/Records.h"
#include "document/TextRules.h"
#include "document/TextStore.h"
#include "document/Writer.h"

namespace velt {

class Veltor final {
public:
    // Loads lpPath at once; a file that cannot be read gives an empty
    // document that still holds the path.
    explicit Veltor(std::string_view lpPath);
    // Virtual because the design makes it so; nothing depends on it: the
    // class has no base and no class derives from it, and Release deletes
    // the very Veltor that Create made, through a Veltor pointer.
    virtual ~Veltor();
    Veltor(const Veltor &) = delete;
    Veltor &operator=(const Veltor &) = delete;

    // Loading (Veltor.cpp; the parser is Loader.cpp).
    using Scan = velt::Scan;
    void Load(std::string_view lpPath);
    void Parse(std::string_view data, Scan scan = Scan::BY_SIZE);

    // Lookups and index views (NameIndex). FindSecItem finds a section,
    // whatever its name says: the first whose name matches the given one
    // trimmed. FindItem finds the first key/value item whose trimmed key
    // matches, in the sections whose untrimmed name does.
    std::optional<uint32_t> FindSecItem(std::string_view lpSec) const { return m_index.FindSecItem(lpSec); }
    std::optional<ItemPos> FindItem(std::string_view lpSec, std::string_view lpKey) const {
        return m_index.Locate(lpSec, lpKey).item;
    }
    std::optional<uint32_t> NamedSectionAt(int32_t nSecIndex) const {
        return m_index.NamedSectionAt(nSecIndex);
    }
    std::optional<uint32_t> KeyedItemAt(const Section &section, int32_t nKeyIndex) const {
        return m_index.KeyedItemAt(section, nKeyIndex);
    }

    // Reads (Reads.cpp). Views point into the document's stores and stay
    // valid until the next edit, load or release.
    std::optional<std::string_view> GetString(std::string_view lpSec, std::string_view lpKey) const;
    std::optional<KeyValueView> GetKeyValueByIndex(std::string_view lpSec, int32_t nKeyIndex) const;
    std::optional<std::string_view> GetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex) const;
    std::optional<int32_t> FindSectionIndex(std::string_view lpSec) const;
    std::size_t GetSectionCount() const;
    std::size_t GetKeyCount(int32_t nSecIndex) const;
    // From the snapshot taken at load, trimmed.
    std::optional<std::string_view> GetSectionName(int32_t nSecIndex) const;
    std::optional<std::string_view> GetKeyName(int32_t nSecIndex, int32_t nKeyIndex) const;
    std::optional<std::string_view> GetValue(int32_t nSecIndex, std::string_view lpKey) const;

    // Edits (Edits.cpp). Each happens whole or throws and changes nothing.
    void WriteString(std::string_view lpSec, std::string_view lpKey, std::string_view lpValue);
    void AddSection(std::string_view lpSec);
    void AddKeyValue(std::string_view lpSec, std::string_view lpKey, std::string_view lpValue);
    // False when the section index or key index names nothing.
    bool SetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, std::string_view lpValue);
    // True when an item with that exact key had its value replaced; a key
    // that is missing is inserted behind the section's last key/value item
    // (if it has one), and the answer is false all the same.
    bool SetValue(int32_t nSecIndex, std::string_view lpKey, std::string_view lpValue);

    // Writing (Veltor.cpp; the writer is Writer.cpp). Save writes the
    // document to the file it was loaded from (see Origin) and says whether
    // it was written; Release ignores that. SaveToBuffer: RenderToBuffer.
    bool Save() const;
    std::optional<SavedText> SaveToBuffer(Allocate allocate) const {
        return RenderToBuffer(m_outline, m_texts, allocate);
    }

    // Read access for the plug-in, the tests and tools.
    const TextRules &Rules() const { return m_rules; }
    const TextStore &Texts() const { return m_texts; }
    const Outline &Records() const { return m_outline; }
    const std::string &Path() const { return m_origin.Path(); }
    bool LoadIncomplete() const { return m_origin.LoadIncomplete(); }
    std::string_view View(Text t) const { return m_texts.View(t); }
    static constexpr Text BLANK_LINE = TextStore::BLANK_LINE;
    static bool FromFile(Text t) { return TextStore::FromFile(t); }
    const std::vector<Section> &Sections() const { return m_outline.Sections(); }
    ItemList Items(const Section &section) const { return m_outline.Items(section); }
    Text NameOf(const Section &section) const { return m_outline.NameOf(section); }
    Text HeaderLine(const Section &section) const { return m_outline.HeaderLine(section); }
    std::size_t EditStoreBytes() const { return m_texts.EditBytes(); }
    std::size_t EditStoreLiveBytes() const { return m_texts.EditLiveBytes(); }

private:
    // Parse, giving the offset of the data's first NUL (its size when none).
    std::size_t ParseToNul(std::string_view data, Scan scan);
    // The trimmed name of a section or key, as the name lists, the snapshot
    // and the exact lookups by listed name see it.
    std::string_view Listed(Text t) const { return m_rules.Trim(View(t)); }
    // The edits' steps (Edits.cpp).
    void SetItemValue(ItemPos at, std::string_view value);
    void AppendKeyValue(std::optional<uint32_t> secPos, std::string_view lpSec, std::string_view key,
                        std::string_view value);
    Item NewKeyValue(std::string_view key, std::string_view value) noexcept;

    TextRules m_rules;
    Origin m_origin;
    TextStore m_texts;
    Outline m_outline;
    NameIndex m_index{m_outline, m_texts, m_rules};
    // The snapshot that GetSectionName reads: the trimmed names of the named
    // sections at the end of loading. No edit renames, moves or removes a
    // section, so those are the first named sections, and only their count
    // is kept: what the design calls m_vecSectionNames, a list of names.
    std::size_t m_nSnapshotNames = 0;
};

}  // namespace velt
