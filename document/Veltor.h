// Veltor: one INI file held in memory, from Create to Release.
//
// Texts are not copied into fixed fields: every szName, szKey, szValue and
// szComment is a Text, a byte range in one of two stores that the document
// owns: the bytes of the file as loaded (most texts point straight into
// them) and an append-only store for texts that edits and the loader make.
// Texts are therefore kept whole, whatever their length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/TextRules.h"

namespace velt {

constexpr uint32_t ITEM_KEYVALUE = 0;  // a key/value line
constexpr uint32_t ITEM_RAWLINE = 1;   // a comment or blank line, text in szComment

// The longest text a host buffer without a length receives (slots 11, 12).
constexpr std::size_t kMaxNameBytes = 259;

struct Text {
    uint32_t off = 0;  // top bit set: in the edit store
    uint32_t len = 0;
};

struct Item {
    uint32_t nType = ITEM_KEYVALUE;
    Text szKey;
    Text szValue;
    Text szComment;
};

struct Section {
    Text szName;
    std::vector<Item> vecItems;
};

class Veltor {
public:
    // Loads lpPath at once; a file that cannot be read gives an empty
    // document that still holds the path.
    explicit Veltor(const char *lpPath);
    virtual ~Veltor();
    Veltor(const Veltor &) = delete;
    Veltor &operator=(const Veltor &) = delete;

    // Loading (Loader.cpp).
    int32_t Load(const char *path);
    int32_t Parse(const char *data, int32_t length);

    // Index views and name lists (IndexViews.cpp).
    int32_t NamedSectionAt(int32_t n) const;
    int32_t KeyedItemAt(const Section &section, int32_t n) const;
    int32_t CollectSectionNames(std::vector<std::string> &list) const;
    int32_t CollectKeyNames(int32_t n, std::vector<std::string> &list) const;

    // Lookups by name (Lookups.cpp).
    int32_t FindSecItem(const char *lpSec, int32_t *pnSecPos) const;
    int32_t FindItem(const char *lpSec, const char *lpKey, int32_t *pnSecPos,
                     int32_t *pnItemPos) const;

    // Reads (Reads.cpp).
    int32_t GetString(const char *lpSec, const char *lpKey, char *lpBuf, uint32_t nBufLen) const;
    int32_t GetKeyValueByIndex(const char *lpSec, int32_t nKeyIndex, char *lpBuf,
                               uint32_t nBufLen) const;
    int32_t GetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, char *lpBuf,
                            uint32_t nBufLen) const;
    int32_t FindSectionIndex(const char *lpSec) const;
    int32_t GetSectionCount() const;
    int32_t GetKeyCount(int32_t nSecIndex) const;
    int64_t GetSectionName(int32_t nSecIndex, char *lpBuf) const;
    int64_t GetKeyName(int32_t nSecIndex, int32_t nKeyIndex, char *lpBuf) const;
    int32_t GetValue(int32_t nSecIndex, const char *lpKey, char *lpBuf, uint32_t nBufLen) const;

    // Edits (Edits.cpp).
    int32_t WriteString(const char *lpSec, const char *lpKey, const char *lpValue);
    void AddSection(const char *lpSec);
    void AddKeyValue(const char *lpSec, const char *lpKey, const char *lpValue);
    int32_t SetValueByIndex(int32_t nSecIndex, int32_t nKeyIndex, const char *lpValue);
    int32_t SetValue(int32_t nSecIndex, const char *lpKey, const char *lpValue);

    // Writing (Writer.cpp). Save returns whether the file was written;
    // Release ignores it.
    bool Save(const char *lpPath) const;
    char *SaveToBuffer(uint32_t *pnLength) const;

    // Read access for the writer, tests and tools.
    std::string_view View(Text t) const {
        if (t.len == 0) return {};
        const char *base = (t.off & kEditBit) ? m_csEdits.data() + (t.off & ~kEditBit)
                                              : m_pFileText.get() + t.off;
        return {base, t.len};
    }
    const std::vector<Section> &Sections() const { return m_vecSections; }
    const std::vector<Text> &SectionNames() const { return m_vecSectionNames; }
    const std::string &Path() const { return m_csPath; }
    const TextRules &Rules() const { return m_rules; }
    // The load did not read the whole file (a NUL, a short read, a size it
    // could not take, a file it could not open): Save leaves that file alone.
    bool LoadIncomplete() const { return m_bLoadIncomplete; }
    // The file began with a UTF-8 byte-order mark in front of a header line,
    // where the header's rules would drop it; the writer puts it back when
    // its text still begins with a header.
    bool LeadingBom() const { return m_bLeadingBom; }

private:
    static constexpr uint32_t kEditBit = 0x80000000u;

    struct Loading;
    static std::size_t SectionBound(const char *data, int32_t length);
    void SplitLines(const char *data, int32_t length, Loading &loading);
    void AddLine(Loading &loading, uint32_t off, uint32_t len);
    void EndSection(Loading &loading);
    struct LineMarks;
    void MarkLine(std::string_view text, const char *limit, LineMarks &marks) const;
    Item ParseKeyValue(const char *data, std::string_view text, const LineMarks &marks,
                       int *pnNoEqualsLine);
    Text StoreText(std::string_view s);
    Text Within(const char *data, std::string_view part) const {
        return Text{static_cast<uint32_t>(part.data() - data), static_cast<uint32_t>(part.size())};
    }
    static int32_t CopyToBuffer(std::string_view a, std::string_view b, bool join, char *lpBuf,
                                uint32_t nBufLen, const TextRules &rules);
    int64_t CopyName(std::string_view name, char *lpBuf) const;

    std::vector<Section> m_vecSections;
    std::vector<Text> m_vecSectionNames;  // trimmed names at the end of loading
    std::string m_csPath;

    std::unique_ptr<char[]> m_pFileText;  // the loaded bytes
    std::string m_csEdits;                // texts made after or beside loading
    TextRules m_rules;
    std::string m_csSavePath;              // m_csPath made absolute at load
    platform::FileIdentity m_fileIdentity;  // the file the load found there
    bool m_bLoadIncomplete = false;
    bool m_bLeadingBom = false;
};

}  // namespace velt
