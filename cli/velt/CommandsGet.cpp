// get, sections, keys, list and dump: what velt reads from a file.
#include "Commands.h"

#include <unordered_map>

#include "Output.h"
#include "Quoting.h"
#include "Texts.h"

namespace velt::cli {

// Each command here settles its arguments first, then has CheckPath look at the file, then opens
// the document, so a usage error is reported without touching the file. Count comes before the
// first use of Arg or File, which index the operands unchecked. Output passes through Printed,
// which flushes stdout and turns a failed write into WRITE_FAILED. Lookups by name and by index
// differ in what they can reach: only names lead to the keys before the first header.
int Velt::Get() {
    int rc = Count(3);
    if (rc != OK) return rc;
    if (m_args.all && m_args.ByAnyIndex()) return Usage("'get --all' takes no index options");
    int32_t sec = 0, key = 0;
    if (m_args.byIndex && (rc = Index(1, sec, "section index")) != OK) return rc;
    if (m_args.byKeyIndex && (rc = Index(2, key, "key index")) != OK) return rc;
    if ((rc = CheckPath(false)) != OK) return rc;
    veltplg::Document doc = Open();
    if (m_args.all) return GetAll(doc);
    std::optional<std::string> value;
    // Both indices together must be tested first, or the byIndex branch would take the key index
    // for a key name.
    if (m_args.byIndex && m_args.byKeyIndex) {
        value = doc.GetAt(sec, key);
    } else if (m_args.byIndex) {
        value = doc.GetExact(sec, Arg(2));
    } else if (m_args.byKeyIndex) {
        value = doc.GetPairAt(Arg(1), key);
    } else {
        value = doc.Get(Arg(1), Arg(2));
    }
    if (!value) {
        if (m_args.byIndex) {
            // An empty result does not say which part was missing, so the section is checked
            // afterwards to choose the message: with 3 sections, 0 to 2 exist and 3 gives "no
            // section index 3".
            if (sec < 0 || sec >= doc.SectionCount()) return NotFound("no section index " + Arg(1));
            if (m_args.byKeyIndex) return NotFound("no key index " + Arg(2) + " in section index " + Arg(1));
            return NotFound("no key '" + Arg(2) + "' in section index " + Arg(1));
        }
        if (!HasSection(doc, Arg(1))) return NotFound("no section '" + Arg(1) + "'");
        if (m_args.byKeyIndex) return NotFound("no key index " + Arg(2) + " in section '" + Arg(1) + "'");
        return NotFound(KeyMissing());
    }
    return Printed(WriteLine(*value));
}

// Prints the key's value from every section of that name, one per line: two [a] sections holding
// k=1 and k=2 give 1 and 2, where a plain get prints a single value.
int Velt::GetAll(const veltplg::Document &doc) {
    std::vector<Entry> entries;
    // A blank name means the leading keys, and the loop below still adds any section whose own
    // name is empty.
    if (Trimmed(Arg(1)).empty()) entries = LeadingEntries(doc);
    const std::string section = doc.Texts().Folded(Trimmed(Arg(1)));
    for (const veltplg::SectionEntry &s : doc.Sections()) {
        if (doc.Texts().Folded(s.name) != section) continue;
        for (Entry &e : SectionEntries(doc, s)) entries.push_back(std::move(e));
    }
    // As GetString compares keys: the stored key trimmed, the given one as it is.
    const std::string key = doc.Texts().Folded(Arg(2));
    bool ok = true, any = false;
    for (const Entry &e : entries) {
        if (doc.Texts().Folded(e.key) != key) continue;
        // Set before the write, so a failed write ends as WRITE_FAILED and not as a missing key.
        any = true;
        ok = ok && WriteLine(e.value);
    }
    if (!any) return NotFound(HasSection(doc, Arg(1)) ? KeyMissing() : "no section '" + Arg(1) + "'");
    return Printed(ok);
}

// One line for each section entry, so a repeated name is repeated; the keys before the first
// header get no line.
int Velt::Sections() {
    int rc = Count(1);
    if (rc == OK) rc = CheckPath(false);
    if (rc != OK) return rc;
    veltplg::Document doc = Open();
    bool ok = true;
    for (const veltplg::SectionEntry &s : doc.Sections()) ok = ok && WriteLine(s.name);
    return Printed(ok);
}

int Velt::Keys() {
    int rc = Count(2);
    if (rc != OK) return rc;
    if (m_args.byKeyIndex) return Usage("'keys' takes no --key-index");
    int32_t sec = 0;
    if (m_args.byIndex && (rc = Index(1, sec, "section index")) != OK) return rc;
    if ((rc = CheckPath(false)) != OK) return rc;
    veltplg::Document doc = Open();
    std::vector<int32_t> sections;
    if (m_args.byIndex) {
        // An index out of range leaves the list empty, which is reported below.
        if (sec >= 0 && sec < doc.SectionCount()) sections.push_back(sec);
    } else {
        sections = Matching(doc, Arg(1));
    }
    if (sections.empty()) {
        if (m_args.byIndex) return NotFound("no section index " + Arg(1));
        // A blank name is no error even without a match: the leading part exists in every
        // document, and with no keys it prints nothing and returns OK.
        if (!Trimmed(Arg(1)).empty()) return NotFound("no section '" + Arg(1) + "'");
    }
    bool ok = true;
    if (!m_args.byIndex && Trimmed(Arg(1)).empty())
        for (const Entry &e : LeadingEntries(doc)) ok = ok && WriteLine(e.key);
    for (int32_t s : sections)
        for (const veltplg::KeyEntry &k : doc.Keys(s)) ok = ok && WriteLine(k.name);
    return Printed(ok);
}

int Velt::List() {
    const std::string &format = m_args.format;
    if (!format.empty() && format != "lines" && format != "sh" && format != "json" && format != "null")
        return Usage("unknown --format '" + format + "' (lines, sh, json or null)");
    int rc = Count(1);
    if (rc == OK) rc = CheckPath(false);
    if (rc != OK) return rc;
    veltplg::Document doc = Open();

    // A vector of pairs, not a map, keeps the library's order and holds sections of the same name
    // apart.
    std::vector<std::pair<std::string, std::vector<Entry>>> sections;
    std::vector<Entry> leading = LeadingEntries(doc);
    if (!leading.empty()) sections.emplace_back("", std::move(leading));
    for (const auto &s : doc.Sections()) sections.emplace_back(s.name, SectionEntries(doc, s));

    std::string out;
    if (format == "sh") return ListSh(sections);
    if (format == "json") {
        out = "[";
        for (std::size_t i = 0; i < sections.size(); ++i) {
            out += i == 0 ? "\n" : ",\n";
            out += "  {\"section\": " + JsonString(sections[i].first) + ", \"keys\": [";
            const auto &entries = sections[i].second;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                out += k == 0 ? "" : ", ";
                // Keys are written as pairs in an array, so duplicates survive: [["k", "1"], ["k",
                // "2"]].
                out += "[" + JsonString(entries[k].key) + ", " + JsonString(entries[k].value) + "]";
            }
            out += "]}";
        }
        // With no sections the output is "[]" on one line.
        out += sections.empty() ? "]\n" : "\n]\n";
    } else {
        for (const auto &section : sections) {
            for (const Entry &e : section.second) {
                if (format == "null") {
                    out += e.section + "\n" + e.key + "\n" + e.value;
                    // Added as a char, since the literal "\0" would append nothing. The NUL ends
                    // the record, so a value needs no quoting.
                    out += '\0';
                } else {
                    out += e.section + "." + e.key + "=" + e.value + "\n";
                }
            }
        }
    }
    return Printed(WriteOut(out));
}

// NAME='value' lines for eval; nothing at all when two keys would set
// the same variable, of which eval would keep only the last.
int Velt::ListSh(const std::vector<std::pair<std::string, std::vector<Entry>>> &sections) {
    // The default applies only when no prefix was given; an empty one stays empty.
    const std::string prefix = m_args.prefix.value_or("INI_");
    // The pointers refer to entries in sections, which must not change while this map is in use.
    std::unordered_map<std::string, const Entry *> named;
    std::string out;
    for (const auto &section : sections) {
        for (const Entry &e : section.second) {
            const std::string name = ShName(prefix, e.section, e.key);
            // When the name is taken, emplace keeps the earlier entry and returns it, which lets
            // the message name both keys. Returning there drops out, of which nothing has been
            // written yet.
            const auto [at, added] = named.emplace(name, &e);
            if (!added) {
                const Entry &first = *at->second;
                Message(File() + ": section '" + first.section + "' key '" + first.key + "' and section '" +
                        e.section + "' key '" + e.key + "' would both set " + name +
                        "; nothing printed (--format=json or null lists every key)");
                return NAME_CLASH;
            }
            out += name + "=" + ShQuote(e.value) + "\n";
        }
    }
    return Printed(WriteOut(out));
}

// Prints the document as the library renders it, unedited. Run also comes here for a command name
// it does not match.
int Velt::Dump() {
    int rc = Count(1);
    if (rc == OK) rc = CheckPath(false);
    if (rc != OK) return rc;
    veltplg::Document doc = Open();
    return Printed(WriteOut(doc.Render()));
}

}  // namespace velt::cli
