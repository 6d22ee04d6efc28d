// The lookups and index views answer as the plain scans in position order
// (support/ReferenceScan.h), on documents long enough for their indexes, and
// go on doing so while edits add sections, keys and inserted items.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "document/Veltor.h"
#include "support/Capture.h"
#include "support/ReferenceScan.h"
#include "support/Records.h"

namespace velt {
namespace {

const std::string LF = "\n";

// Names as a host might give them: as stored, another case, blanks around,
// a letter more, and a few that mean something to the rules.
std::vector<std::string> Variants(const Veltor &doc) {
    std::vector<std::string> out = {"", " ", "\t", "missing", "S", "k"};
    for (const Section &s : doc.Sections()) {
        std::string name(doc.View(doc.NameOf(s)));
        out.push_back(name);
        for (const Item &item : doc.Items(s))
            if (item.nType == ItemType::ITEM_KEYVALUE && out.size() < 400) out.emplace_back(doc.View(item.szKey));
    }
    const std::size_t stored = out.size();
    for (std::size_t i = 0; i < stored; ++i) {
        std::string upper = out[i];
        for (char &ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        out.push_back(upper);
        out.push_back(" " + out[i] + "\t");
        out.push_back(out[i] + "x");
    }
    return out;
}

void ExpectSameAnswers(const Veltor &doc, const char *when) {
    test::ReferenceScan scan(doc);
    const std::vector<std::string> names = Variants(doc);
    std::mt19937 rng(7);
    for (const std::string &sec : names) {
        for (int n = 0; n < 6; ++n) {
            const std::string &key = names[rng() % names.size()];
            ASSERT_EQ(scan.Compare(sec.c_str(), key.c_str()), "") << when << ": [" << sec << "] " << key;
        }
    }
}

// A document long enough for every index: repeated section names in other
// cases and with blanks, an empty name, keys with tabs and trailing blanks
// kept by a trimmed value, empty keys, raw and dropped lines, a key that is
// in a section twice.
std::string LongFile() {
    std::string f = "lead=1" + LF + "=empty" + LF;
    for (int s = 0; s < 60; ++s) {
        const std::string name = s % 7 == 0 ? "dup" : s % 7 == 1 ? "DUP" : s % 11 == 0 ? " dup " : "sec" + std::to_string(s);
        f += (s % 13 == 5 ? "x=y[]" : "[" + name + "]") + LF;
        const int keys = s % 3 == 0 ? 40 : 3;
        for (int k = 0; k < keys; ++k) {
            f += "Key" + std::to_string(k % 25) + (k % 5 == 0 ? "\t" : "") + " = v" + std::to_string(s * 100 + k) + LF;
            if (k % 9 == 0) f += "; comment" + LF + LF + "k=v[" + LF;
        }
        // Keys that trimming changes (a lone CR is part of the key): an
        // exact lookup of the key as stored and a trimmed one differ.
        if (keys == 40) f += "kcr\r=1" + LF + "KCR\r=2" + LF + "kcr=3" + LF;
    }
    return f;
}

TEST(LookupIndex, SameAnswersAsTheScans) {
    test::CaptureScope quiet;
    test::Parsed p(LongFile());
    ExpectSameAnswers(p.doc, "loaded");
}

TEST(LookupIndex, SameAnswersWhileEditing) {
    test::CaptureScope quiet;
    test::Parsed p(LongFile());
    ExpectSameAnswers(p.doc, "loaded");  // every index built
    const std::vector<std::pair<const char *, std::function<void(Veltor &)>>> edits = {
        {"new keys", [](Veltor &d) {
             for (int i = 0; i < 30; ++i) d.WriteString("dup", ("new" + std::to_string(i)).c_str(), "1");
         }},
        {"new sections", [](Veltor &d) {
             for (int i = 0; i < 30; ++i) d.WriteString(("fresh" + std::to_string(i)).c_str(), "k", "1");
             d.AddSection(" spaced ");
         }},
        {"a trimmed name appends twice", [](Veltor &d) {
             // FindItem never finds " sec4 " untrimmed, so each call adds k.
             for (int i = 0; i < 20; ++i) d.WriteString(" sec4 ", "k", std::to_string(i).c_str());
         }},
        {"inserted items", [](Veltor &d) {
             for (int i = 0; i < 30; ++i) d.SetValue(i % 5, ("ins" + std::to_string(i)).c_str(), "2");
             d.SetValue(0, "Key1", "exact");
             d.SetValue(0, "KEY1", "other case: inserted");
         }},
        {"replaced values", [](Veltor &d) {
             for (int i = 0; i < 30; ++i) d.WriteString("DUP", ("key" + std::to_string(i)).c_str(), "3");
             d.SetValueByIndex(2, 3, "4");
         }},
    };
    for (const auto &[what, edit] : edits) {
        edit(p.doc);
        ExpectSameAnswers(p.doc, what);
    }
    // The same edits on a document that never built an index give the
    // same document.
    test::Parsed fresh(LongFile());
    for (const auto &[what, edit] : edits) edit(fresh.doc);
    EXPECT_EQ(test::Records(fresh.doc), test::Records(p.doc));
}

// A document with no file starts without the unnamed leading section, so an
// edit can add a section without a name behind named ones after the section
// index is in use (and again, and named ones behind it).
TEST(LookupIndex, UnnamedSectionAddedLater) {
    test::CaptureScope quiet;
    Veltor doc("");
    ASSERT_TRUE(doc.Sections().empty());
    for (int s = 0; s < 20; ++s) doc.WriteString(("s" + std::to_string(s)).c_str(), "k", "1");
    ExpectSameAnswers(doc, "named only");
    doc.WriteString("", "k", "unnamed");
    ExpectSameAnswers(doc, "an unnamed section behind them");
    doc.WriteString(" \t", "j", "2");
    doc.AddSection("after");
    doc.WriteString("after2", "k", "3");
    ExpectSameAnswers(doc, "named ones behind it");
    EXPECT_EQ(doc.GetSectionCount(), 22u);
    EXPECT_EQ(doc.FindSectionIndex("after2"), 21);
}

// Sections long enough for chains, and one that grows into them.
TEST(LookupIndex, LongSections) {
    std::string f = "[big]" + LF;
    for (int k = 0; k < 1100; ++k) f += "key" + std::to_string(k % 900) + (k % 3 ? "" : "\t") + "=" + std::to_string(k) + LF;
    f += "kcr\r=1" + LF + "KCR\r=2" + LF + "kcr=3" + LF;
    f += "; tail" + LF + "[grows]" + LF;
    for (int k = 0; k < 1010; ++k) f += "k" + std::to_string(k) + "=" + std::to_string(k) + LF;
    f += "; tail" + LF + LF;
    for (int s = 0; s < 20; ++s) f += "[s" + std::to_string(s) + "]" + LF + "k=1" + LF;
    // One key over and over, in other cases and with blanks: one hash for
    // 1,500 items of a table.
    f += "[rep]" + LF;
    for (int k = 0; k < 1500; ++k)
        f += (k % 4 == 0 ? "REP" : k % 4 == 1 ? "rep\t" : "rep") + std::string("=") + std::to_string(k) + LF;
    f += "kcr=1" + LF;
    test::CaptureScope quiet;
    test::Parsed p(f);
    test::ReferenceScan scan(p.doc);
    auto check = [&](const char *when) {
        for (const char *sec : {"big", "BIG", "grows", " grows", "s3", "rep"})
            for (const std::string key :
                 {"key5", "KEY899", "key899\t", "k0", "k1009", "k1015", "K1030", "ins7", "", "none", "kcr",
                  "kcr\r", "KCR\r", "more2999", "rep", "Rep", "rep\t"})
                ASSERT_EQ(scan.Compare(sec, key.c_str()), "") << when << " [" << sec << "] " << key;
    };
    check("loaded");
    for (int k = 1000; k < 1040; ++k) {
        p.doc.WriteString("grows", ("k" + std::to_string(k)).c_str(), "w");
        if (k % 10 == 0) check("growing");
    }
    for (int i = 0; i < 10; ++i) {
        p.doc.SetValue(0, ("ins" + std::to_string(i)).c_str(), "i");
        p.doc.SetValue(1, ("ins" + std::to_string(i)).c_str(), "i");
    }
    check("inserted");
    // Far past the size its chains were built for: they are built again.
    for (int k = 0; k < 3100; ++k) {
        p.doc.WriteString("big", ("more" + std::to_string(k)).c_str(), "m");
        if (k % 500 == 0) check("outgrowing");
    }
    check("outgrown");
    test::Parsed fresh(f);
    for (int k = 1000; k < 1040; ++k) fresh.doc.WriteString("grows", ("k" + std::to_string(k)).c_str(), "w");
    for (int i = 0; i < 10; ++i) {
        fresh.doc.SetValue(0, ("ins" + std::to_string(i)).c_str(), "i");
        fresh.doc.SetValue(1, ("ins" + std::to_string(i)).c_str(), "i");
    }
    for (int k = 0; k < 3100; ++k) fresh.doc.WriteString("big", ("more" + std::to_string(k)).c_str(), "m");
    EXPECT_EQ(test::Records(fresh.doc), test::Records(p.doc));
}

// Tables that grow while they are looked up: a table that fills moves its
// slots to one of twice the size over the appends that follow, and a lookup
// between them, a key first seen then, a key again in another case (whose
// slot may not have moved yet) and a section of a name already there must
// all answer as the scan. Several growths of the key table and of the
// section tables, with checks every few dozen edits.
TEST(LookupIndex, TablesGrowingBetweenLookups) {
    std::string f = "[grow]" + LF;
    for (int k = 0; k < 1100; ++k)
        f += "key" + std::to_string(k) + (k % 4 ? "" : "\t") + "=" + std::to_string(k) + LF;
    for (int s = 0; s < 40; ++s) f += "[s" + std::to_string(s) + "]" + LF + "k=" + std::to_string(s) + LF;
    test::CaptureScope quiet;
    test::Parsed p(f);
    test::ReferenceScan scan(p.doc);
    std::vector<std::string> keys = {"key0", "KEY0", "key0\t", "key4", "key1099", "Key550",
                                     "new0", "NEW0", "none",   "",     "dup7",    "DUP7"};
    std::vector<std::string> secs = {"grow", "GROW", "s0", "S39", "t0", "T1", "none"};
    auto check = [&](const std::string &when) {
        for (const std::string &sec : secs)
            for (const std::string &key : keys)
                ASSERT_EQ(scan.Compare(sec.c_str(), key.c_str()), "") << when << " [" << sec << "] " << key;
    };
    check("loaded");
    auto edit = [](Veltor &d, int i) {
        const std::string n = std::to_string(i);
        d.WriteString("grow", ("new" + n).c_str(), "w");
        // Again, in another case, behind it: the first one stays the answer.
        if (i % 7 == 0) d.AddKeyValue("grow", ("NEW" + n).c_str(), "again");
        // Keys of the load and recent ones again, late positions first:
        // their slots may still be in the full table.
        if (i % 11 == 0) d.AddKeyValue("grow", ("KEY" + std::to_string(1099 - i % 1100)).c_str(), "late");
        if (i % 5 == 0 && i >= 40) d.AddKeyValue("grow", ("New" + std::to_string(i - 40)).c_str(), "later");
        if (i % 13 == 0) d.AddKeyValue("grow", ("dup" + std::to_string(i % 20)).c_str(), n.c_str());
        d.WriteString(("t" + n).c_str(), "k", n.c_str());
        if (i % 17 == 0) d.AddSection(("T" + std::to_string(i / 2)).c_str());
    };
    for (int i = 0; i < 3000; ++i) {
        edit(p.doc, i);
        if (i % 29 == 0) {
            keys.push_back("new" + std::to_string(i));
            keys.push_back("New" + std::to_string(i + 1));
            keys.push_back("key" + std::to_string(1099 - i % 1100));
            keys.push_back("new" + std::to_string(i - 40));
            secs.push_back("t" + std::to_string(i));
            if (keys.size() > 30) keys.erase(keys.begin() + 12, keys.begin() + 16);
            if (secs.size() > 10) secs.erase(secs.begin() + 7);
            check("after " + std::to_string(i + 1) + " edits");
        }
    }
    // Every key at the end: a slot that went into the new table twice would
    // answer a later position first from then on.
    for (int k = 0; k < 3000; ++k)
        for (const std::string &key : {"key" + std::to_string(k % 1100), "new" + std::to_string(k)})
            ASSERT_EQ(scan.Compare("grow", key.c_str()), "") << "at the end: " << key;
    test::Parsed fresh(f);
    for (int i = 0; i < 3000; ++i) edit(fresh.doc, i);
    EXPECT_EQ(test::Records(fresh.doc), test::Records(p.doc));
}

// Many sections of one name (in other cases, and one with blanks that never
// matches untrimmed), each with a few keys, some in several of them and some
// in one only: a lookup that goes through more than a few of them answers
// from the index of (name, key) pairs, which must keep to the first
// section in order, and to the first item there, while edits add keys to
// early and late sections.
TEST(LookupIndex, ManySectionsOfOneName) {
    std::string f = "[other]" + LF + "k=0" + LF;
    for (int s = 0; s < 80; ++s) {
        f += std::string(s % 5 == 1 ? "[SAME]" : s % 9 == 4 ? "[ same ]" : "[same]") + LF;
        f += "k" + std::to_string(s % 7) + "=" + std::to_string(s) + LF;
        f += "K" + std::to_string(s % 7) + "\t=again" + LF;  // the same key twice in one section
        f += "only" + std::to_string(s) + "=" + std::to_string(s) + LF + "; c" + LF + LF;
        if (s % 10 == 3) f += "x[]" + LF + "=empty key" + LF;
    }
    for (int s = 0; s < 20; ++s) f += "[s" + std::to_string(s) + "]" + LF + "k1=1" + LF;
    test::CaptureScope quiet;
    test::Parsed p(f);
    test::ReferenceScan scan(p.doc);
    auto check = [&](const char *when) {
        for (const char *sec : {"same", "SAME", "Same", " same ", "same ", "other", "s3", "none"})
            for (const std::string key : {"k0", "K6", "k6\t", "only0", "only79", "ONLY55", "only80", "",
                                          "none", "late", "early", "k1"})
                ASSERT_EQ(scan.Compare(sec, key.c_str()), "") << when << " [" << sec << "] " << key;
    };
    check("loaded");
    // The fourth-last section of the name gets a key no other one has
    // (SetValue inserts behind its last key), then the first one gets it
    // too: the earlier section wins from then on.
    const int32_t late = 76;
    ASSERT_TRUE(p.doc.SetValue(late, "only75", "replaced"));
    p.doc.SetValue(late, "late", "in a late section");
    check("a key in a late section");
    EXPECT_EQ(p.doc.GetString("same", "late"), std::optional<std::string_view>("in a late section"));
    p.doc.AddKeyValue("same", "late", "in the first section");
    check("the same key in the first section");
    EXPECT_EQ(p.doc.GetString("SAME", "LATE"), std::optional<std::string_view>("in the first section"));
    for (int i = 0; i < 200; ++i) p.doc.WriteString("same", ("early" + std::to_string(i % 150)).c_str(), "e");
    p.doc.WriteString("same", "early", "1");
    for (int i = 0; i < 30; ++i) p.doc.WriteString(("new" + std::to_string(i)).c_str(), "k1", "n");
    check("keys and sections written");
    test::Parsed fresh(f);
    fresh.doc.SetValue(late, "only75", "replaced");
    fresh.doc.SetValue(late, "late", "in a late section");
    fresh.doc.AddKeyValue("same", "late", "in the first section");
    for (int i = 0; i < 200; ++i)
        fresh.doc.WriteString("same", ("early" + std::to_string(i % 150)).c_str(), "e");
    fresh.doc.WriteString("same", "early", "1");
    for (int i = 0; i < 30; ++i) fresh.doc.WriteString(("new" + std::to_string(i)).c_str(), "k1", "n");
    EXPECT_EQ(test::Records(fresh.doc), test::Records(p.doc));
}

// Every index is a cache: a reload drops it, and the answers follow the
// new text.
// The key index of long sections, key by key: keys only (then raw lines), a
// comment and a line without a key among them from the start, and keys that
// run on after a comment halfway; then while edits add keys behind them.
TEST(LookupIndex, KeyIndexOfLongSections) {
    std::string f = "[plain]" + LF;
    for (int k = 0; k < 1100; ++k) f += "p" + std::to_string(k) + "=1" + LF;
    f += "; tail" + LF + "[mixed]" + LF + "; head" + LF;
    for (int k = 0; k < 1100; ++k) {
        f += "m" + std::to_string(k) + "=1" + LF;
        if (k % 97 == 0) f += "; note" + LF + "=no key" + LF + LF;
    }
    f += "[late]" + LF;
    for (int k = 0; k < 1200; ++k) f += (k == 600 ? "; half" + LF : "") + "l" + std::to_string(k) + "=1" + LF;
    f += "; tail" + LF + LF;
    test::CaptureScope quiet;
    test::Parsed p(f);
    test::ReferenceScan scan(p.doc);
    auto check = [&](const char *when) {
        for (int32_t n = 0; n < 3; ++n) {
            const std::optional<uint32_t> pos = scan.NamedSectionAt(n);
            ASSERT_TRUE(pos) << when;
            const Section &section = p.doc.Sections()[*pos];
            int32_t keys = 0;
            for (const Item &item : p.doc.Items(section)) keys += item.szKey.len != 0;
            ASSERT_EQ(p.doc.GetKeyCount(n), static_cast<std::size_t>(keys)) << when << " section " << n;
            for (int32_t k = -1; k <= keys + 1; ++k)
                ASSERT_EQ(p.doc.KeyedItemAt(section, k), scan.KeyedItemAt(section, k))
                    << when << " section " << n << " key " << k;
            for (const char *key : {"p5", "m1099", "M97", "l599", "l600", "L1199", "new3", "none"})
                ASSERT_EQ(scan.Compare(std::string(p.doc.View(p.doc.NameOf(section))).c_str(), key), "")
                    << when << " section " << n << " " << key;
        }
    };
    check("loaded");
    for (int i = 0; i < 40; ++i)
        for (const char *sec : {"plain", "mixed", "late"})
            p.doc.WriteString(sec, ("new" + std::to_string(i)).c_str(), "w");
    p.doc.SetValue(1, "inserted", "i");
    check("edited");
}

TEST(LookupIndex, ReloadDropsIndexes) {
    test::CaptureScope quiet;
    test::Parsed p(LongFile());
    ExpectSameAnswers(p.doc, "first");
    const std::string other = "[b]" + LF + "x=1" + LF + std::string(LongFile()).replace(0, 6, "lead=2");
    p.doc.Parse(other);
    ExpectSameAnswers(p.doc, "reloaded");
}

// Section names of many kinds: one name in other cases, one with blanks,
// long ones, UTF-8 ones, empty ones, and the rest one a section.
std::string ManyKindsOfName(int s) {
    if (s % 41 == 7) return s % 2 ? "dup" : "DUP";
    if (s % 53 == 9) return " dup ";
    if (s % 47 == 3) return "a.section.name.longer.than.sixteen." + std::to_string(s);
    if (s % 37 == 5)
        return "Gr\xc3\xbc\xc3\x9f"
               "e" +
               std::to_string(s);
    if (s % 101 == 50) return "";
    return (s % 3 ? "Sec." : "sec.") + std::to_string(s);
}

// Sections from..to-1 of those names, each with a few keys and a raw line,
// and `filler` comment lines.
std::string SectionsOfManyNames(int from, int to, int filler) {
    std::string f;
    for (int s = from; s < to; ++s) {
        // "x[" is a raw line: a "[" that opens no section.
        f += "[" + ManyKindsOfName(s) + "]" + LF + "k=" + std::to_string(s) + LF + "K" +
             std::to_string(s % 5) + "=x" + LF + "x[" + LF;
        for (int i = 0; i < filler; ++i) f += "; filler line " + std::to_string(i) + LF;
    }
    return f;
}

// Lookups of the sections' names at about `count` positions, in other cases
// and with more around them, and of names no section has, as the scans.
void ExpectSameSectionLookups(const Veltor &doc, std::size_t count, const std::string &when,
                              const std::vector<const char *> &keys = {"k", "K3", "k6", "none"}) {
    test::ReferenceScan scan(doc);
    std::vector<std::string> secs = {"", " ", "missing", "dup", "Dup", " dup ", "same", "tail", "TAIL"};
    const std::size_t step = doc.Sections().size() / count + 1;
    for (std::size_t pos = 0; pos < doc.Sections().size(); pos += step) {
        const std::string stored(doc.View(doc.NameOf(doc.Sections()[pos])));
        std::string upper = stored;
        for (char &ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        secs.insert(secs.end(), {stored, upper, " " + stored, stored + "x"});
    }
    secs.push_back(std::string(doc.View(doc.NameOf(doc.Sections().back()))));
    for (const std::string &sec : secs)
        for (const char *key : keys)
            ASSERT_EQ(scan.Compare(sec.c_str(), key), "") << when << ": [" << sec << "] " << key;
}

// Files of thousands of sections, built so that a table of sections by
// name sized from the first thousand would be outgrown later or fill with
// one name: the lookups answer as the scans, in both ways of reading the
// lines, and after edits that add sections.
TEST(LookupIndex, SectionTableOfThousandsOfSections) {
    auto sections = SectionsOfManyNames;
    std::string sameName = "lead=1" + LF;
    for (int s = 0; s < 3000; ++s)
        sameName += (s % 3 ? "[same]" : "[SAME]") + LF + "k" + std::to_string(s % 7) + "=1" + LF;
    const std::vector<std::pair<const char *, std::string>> files = {
        // The last header ends the data: fewer than 16 bytes lie behind its name.
        {"many sections", "lead=1" + LF + sections(0, 3000, 0) + "[Tail]"},
        {"far more sections later", sections(0, 1100, 30) + sections(1100, 9000, 0)},
        {"one name", sameName},
        {"brackets in values", sections(0, 1500, 0) + std::string(20000, '[') + LF + sections(1500, 1600, 0)},
    };
    test::CaptureScope quiet;
    for (const auto &file : files) {
        const char *what = file.first;
        const std::string &bytes = file.second;
        for (const Veltor::Scan way : test::BOTH_SCANS) {
            test::Parsed p(bytes, way);
            ASSERT_GT(p.doc.Sections().size(), 1024u) << what;
            auto check = [&](const char *when) {
                ExpectSameSectionLookups(p.doc, 24,
                                         std::string(what) + ", " + test::ScanName(way) + ", " + when);
            };
            check("loaded");
            for (int i = 0; i < 40; ++i) p.doc.WriteString(("new." + std::to_string(i)).c_str(), "k", "n");
            p.doc.WriteString("sec.3", "added", "a");
            p.doc.AddSection("dup");
            check("sections added");
        }
    }
}

// Tens of thousands of sections: the table of sections comes in pieces,
// each built on the first lookup of a name in it, from the hashes the load
// took. Sections added while some pieces are built and others not (names
// new, and names the file has, in another case) are found in the order of
// the scan, through pieces built before and after them.
TEST(LookupIndex, SectionTableInPieces) {
    test::CaptureScope quiet;
    const std::string bytes = "lead=1" + LF + SectionsOfManyNames(0, 70000, 0) + "[Tail]";
    for (const Veltor::Scan way : test::BOTH_SCANS) {
        test::Parsed p(bytes, way);
        ASSERT_GE(p.doc.Sections().size(), 65536u);
        const std::string in = std::string(test::ScanName(way)) + ", ";
        test::ReferenceScan scan(p.doc);
        ASSERT_EQ(scan.Compare("sec.69999", "k"), "") << in << "one piece built";
        for (int i = 0; i < 40; ++i) p.doc.WriteString(("new." + std::to_string(i)).c_str(), "k", "n");
        for (const char *name : {"SEC.3", "dup", "sec.69999", "Sec.4", "tail"}) p.doc.AddSection(name);
        p.doc.WriteString("sec.3", "only.in.none", "the first section of the name gets it");
        // A key each section has, and one none has: every section of the name is looked through.
        const std::vector<const char *> keys = {"k", "none"};
        ExpectSameSectionLookups(p.doc, 12, in + "sections added", keys);
        for (int i = 0; i < 40; ++i)
            p.doc.WriteString(("SEC." + std::to_string(i * 1700)).c_str(), "fresh", "f");
        ExpectSameSectionLookups(p.doc, 12, in + "added after more pieces were built", keys);
        // Enough names looked up for every piece to be built, then enough
        // sections added (new names, and names of the file) for pieces to
        // grow into tables twice the size and move every slot there.
        for (int s = 0; s < 400; ++s) p.doc.FindSecItem(ManyKindsOfName(s * 97));
        for (int i = 0; i < 32000; ++i)
            p.doc.AddSection(i % 5 ? "grown." + std::to_string(i) : ManyKindsOfName(i * 3));
        ExpectSameSectionLookups(p.doc, 12, in + "added after every piece was built", keys);
    }
}

}  // namespace
}  // namespace velt
