// check (and diff): what a save would change in a file, as a unified diff.
#include "Commands.h"

#include <cerrno>
#include <cstring>

#include "Output.h"

namespace velt::cli {

// Sets the bytes as read beside the text the library would save, splits both into lines and prints
// the edits between them as a unified diff. The summary goes out only after the diff has been
// flushed, and the exit code is OK when nothing differs, NOT_FOUND when something does.
int Velt::Check() {
    int rc = Count(1);
    if (rc == OK) rc = CheckPath(false);
    if (rc != OK) return rc;
    // For "-", CheckPath has already filled m_original.
    if (!FromStdin() && !ReadFileBytes(File(), m_original)) {
        Message(File() + ": " + std::strerror(errno));
        return NO_FILE;
    }
    veltplg::Document doc = Open();
    const Rendered text(m_lib, doc);
    const std::vector<std::string_view> a = velt::cli::SplitLines(m_original),
                                        b = velt::cli::SplitLines(text.Text());
    const ExactClasses ids(a, b);
    const std::vector<Edit> edits =
        velt::cli::EditsFrom(velt::cli::CommonLines(ids.a, ids.b), a.size(), b.size());
    std::size_t changed = 0, endsOnly = 0;
    bool differs = false;
    for (const Edit &e : edits) {
        differs = differs || e.op != Op::SAME;
        // Only lines taken out of a are counted; an added line just sets differs.
        if (e.op != Op::DEL) continue;
        ++changed;
        // An LF line that comes back as the same line with CR LF.
        const std::string_view line = a[e.a];
        // "k=1\n" is looked up as "k=1\r\n"; a line already ending in CR LF, or a last line with
        // no LF, is passed over.
        if (!line.empty() && line.back() == '\n' && (line.size() < 2 || line[line.size() - 2] != '\r')) {
            std::string crlf(line.substr(0, line.size() - 1));
            crlf += "\r\n";
            const uint64_t id = ids.Find(crlf);
            endsOnly += id != 0 && ids.inB[id];
        }
    }
    if (!differs) return Printed(true);
    const bool written =
        velt::cli::UnifiedDiff(File(), a, b, edits, [](const std::string &hunk) { return WriteOut(hunk); });
    if (Printed(written) != OK) return WRITE_FAILED;
    std::string note = File() + ": a save would rewrite " + std::to_string(changed) + " of " +
                       std::to_string(a.size()) + " lines";
    if (endsOnly > 0) note += " (" + std::to_string(endsOnly) + " only from LF to CR LF)";
    Note(note);
    return NOT_FOUND;
}

}  // namespace velt::cli
