#include "Commands.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "Notes.h"
#include "Output.h"
#include "Texts.h"

namespace velt::cli {

int Velt::Run() {
    const std::string &cmd = m_args.command;
    if (cmd == "get") return Get();
    if (cmd == "set") return Set();
    if (cmd == "sections") return Sections();
    if (cmd == "keys") return Keys();
    if (cmd == "list") return List();
    if (cmd == "check" || cmd == "diff") return Check();
    return Dump();
}

int Velt::Count(std::size_t operands) {
    if (m_args.operands.size() == operands) return OK;
    return Usage("'" + m_args.command + "' takes " + std::to_string(operands) + " arguments here, not " +
                 std::to_string(m_args.operands.size()));
}

// Looks at the file before the library is involved; "-" is read into a
// file of our own, which the library then opens.
int Velt::CheckPath(bool allowMissing) {
    if (FromStdin()) {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        if (!ReadStream(stdin, m_original)) {
            Message("cannot read standard input");
            return NO_FILE;
        }
        m_stdin.reset(new TempFile());
        if (!m_stdin->Write(m_original)) {
            Message("cannot keep standard input in a temporary file");
            return NO_FILE;
        }
        return OK;
    }
    std::string why;
    FileState state = CheckFile(File(), why);
    if (state == FileState::MISSING && allowMissing) return OK;
    if (state != FileState::READABLE) {
        Message(File() + ": " + why);
        return NO_FILE;
    }
    return OK;
}

veltplg::Document Velt::Open() {
    LoaderMessages messages(File());
    return m_lib.Open(LoadPath());
}

int Velt::Index(std::size_t operand, int32_t &out, const char *what) {
    if (ParseIndex(m_args.operands[operand], out)) return OK;
    return Usage(std::string("not a ") + what + ": '" + m_args.operands[operand] + "'");
}

int Velt::NotFound(const std::string &what) {
    Message(File() + ": " + what);
    return NOT_FOUND;
}

int Velt::Printed(bool ok) {
    if (ok && std::fflush(stdout) == 0) return OK;
    Message("cannot write to stdout");
    return WRITE_FAILED;
}

// Section indices of the sections named section, ignoring case as the
// library's lookups do (its code page's lowering, double-byte
// characters compared whole): the table has no lookup that gives them all.
std::vector<int32_t> Velt::Matching(const veltplg::Document &doc, const std::string &section) {
    std::vector<int32_t> found;
    const std::string want = doc.Texts().Folded(Trimmed(section));
    for (const veltplg::SectionEntry &s : doc.Sections())
        if (doc.Texts().Folded(s.name) == want) found.push_back(s.index);
    return found;
}

bool Velt::HasSection(const veltplg::Document &doc, const std::string &section) {
    // "" is the part before the first header, which every document has.
    return Trimmed(section).empty() || !Matching(doc, section).empty() || doc.GetPairAt(section, 0);
}

// The keys before the first header, through the name lookup ("" reaches
// the unnamed leading section, which has no section index).
std::vector<Entry> Velt::LeadingEntries(const veltplg::Document &doc) {
    std::vector<Entry> out;
    for (int32_t k = 0;; ++k) {
        std::optional<std::string> pair = doc.GetPairAt("", k);
        if (!pair) break;
        std::size_t eq = pair->find('=');
        out.push_back({"", Trimmed(pair->substr(0, eq)), eq == pair->npos ? "" : pair->substr(eq + 1)});
    }
    return out;
}

std::vector<Entry> Velt::SectionEntries(const veltplg::Document &doc, const veltplg::SectionEntry &s) {
    std::vector<Entry> out;
    for (const veltplg::KeyEntry &k : doc.Keys(s.index))
        out.push_back({s.name, k.name, doc.GetAt(s.index, k.index).value_or(std::string())});
    return out;
}

std::string Velt::KeyMissing() const { return "no key '" + Arg(2) + "' in section '" + Arg(1) + "'"; }

}  // namespace velt::cli
