// set: one value edited and saved under the file's lock, the save read back
// and compared with what it had to write.
#include "Commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "Output.h"
#include "Texts.h"

namespace velt::cli {
namespace {

// How many lines of the file (a) a save that writes b rewrites besides the
// edit: the lines of a in no longest common subsequence with b, less the
// line of the key whose value the edit replaced.
std::size_t Untouched(const LineIds &a, const LineIds &b, bool replaced) {
    const std::size_t deleted = a.size() - CommonLineCount(a, b);
    const std::size_t edited = replaced ? 1 : 0;
    return deleted > edited ? deleted - edited : 0;
}

}  // namespace

int Velt::Set() {
    int rc = Count(4);
    if (rc != OK) return rc;
    for (std::size_t i = 1; i < 4; ++i) {
        if (HasLineBreak(Arg(i))) return Usage("argument " + std::to_string(i + 1) + " holds a line break");
    }
    int32_t sec = 0, key = 0;
    if (m_args.byIndex && (rc = Index(1, sec, "section index")) != OK) return rc;
    if (m_args.byKeyIndex && (rc = Index(2, key, "key index")) != OK) return rc;
    if (m_args.byKeyIndex && !m_args.byIndex) return Usage("'set --key-index' needs --index as well");
    if (!m_args.raw && (rc = ReadsBack()) != OK) return rc;
    // Everything from the first look at the file on happens under the lock.
    FileLock lock;
    if (!FromStdin() && !lock.Lock(File(), m_args.wait)) return Locked();
    if ((rc = CheckPath(true)) != OK) return rc;
    return EditAndSave(lock);
}

// The texts set stores, refused before anything is read when the next
// load would not give them back as given.
int Velt::ReadsBack() {
    using veltplg::TextKind;
    std::vector<std::pair<TextKind, std::size_t>> texts;
    if (!m_args.byIndex) texts.emplace_back(TextKind::SECTION, 1);
    if (!m_args.byKeyIndex) texts.emplace_back(TextKind::KEY, 2);
    texts.emplace_back(TextKind::VALUE, 3);
    const veltplg::CodePage codePage = veltplg::CodePage::Current();
    for (const auto &[kind, operand] : texts) {
        const veltplg::ReadBack why = veltplg::CheckText(kind, Arg(operand), codePage);
        if (why == veltplg::ReadBack::SAME) continue;
        Message(File() + ": not set: the " + veltplg::TextKindName(kind) + " '" + Arg(operand) +
                "' would not read back as given: " + veltplg::ReadBackWhy(why, kind) +
                " (--raw writes it anyway)");
        return NOT_READ_BACK;
    }
    return OK;
}

int Velt::EditAndSave(FileLock &lock) {
    int32_t sec = 0, key = 0;
    ParseIndex(Arg(1), sec);
    ParseIndex(Arg(2), key);
    const FileStamp loaded = FileStamp::Of(File());
    veltplg::Document doc = Open();
    doc.SetRaw(m_args.raw);  // otherwise checked above already
    // The value the edit replaces: a save that changes it rewrites that
    // key's line, which is not a line "you did not edit".
    const std::optional<std::string> old = m_args.byIndex && m_args.byKeyIndex ? doc.GetAt(sec, key)
                                           : m_args.byIndex                    ? doc.GetExact(sec, Arg(2))
                                                                               : doc.Get(Arg(1), Arg(2));
    if (m_args.existing && !old) {
        if (m_args.byIndex) return NotFound("no key '" + Arg(2) + "' in section index " + Arg(1));
        return NotFound(HasSection(doc, Arg(1)) ? KeyMissing() : "no section '" + Arg(1) + "'");
    }
    if (m_args.byIndex && m_args.byKeyIndex) {
        if (!doc.SetAt(sec, key, Arg(3)))
            return NotFound("no key index " + Arg(2) + " in section index " + Arg(1));
    } else if (m_args.byIndex) {
        if (!doc.SetExact(sec, Arg(2), Arg(3)))
            return NotFound("section index " + Arg(1) + " names no section with keys to set beside");
    } else if (!doc.Set(Arg(1), Arg(2), Arg(3))) {
        Message(File() + ": the library could not store the value");
        return WRITE_FAILED;
    }
    const bool replaced = old && *old != Arg(3);

    // The one render: what the save has to write. Its lines are kept only
    // where they are compared before the save (--strict, and "-", where
    // there is no save); otherwise the file is compared after the save
    // with what landed, so that the text, the file's lines and the
    // document are never all in memory at once.
    LineHasher rendered(m_args.strict || FromStdin());
    if (FromStdin()) {
        LineHasher input(true);
        input.Reserve(m_original.size());
        input.Feed(m_original.data(), m_original.size());
        input.Finish();
        Rendered text(m_lib, doc);
        rendered.Reserve(text.Text().size());
        rendered.Feed(text.Text().data(), text.Text().size());
        rendered.Finish();
        NoteRewrites(Untouched(input.Lines(), rendered.Lines(), replaced));
        return Printed(WriteOut(text.Text()));
    }
    {
        Rendered text(m_lib, doc);
        rendered.Reserve(text.Text().size());
        rendered.Feed(text.Text().data(), text.Text().size());
        rendered.Finish();
    }
    // This is what the save replaces.
    LineHasher original(true);
    HashFile(File(), original);
    m_changedBeforeRead = FileStamp::Of(File()) != loaded;
    if (m_args.strict) {
        const std::size_t untouched = Untouched(original.Lines(), rendered.Lines(), replaced);
        if (untouched > 0) {
            Message(File() + ": not saved (--strict): the save would also rewrite " + Lines(untouched) +
                    " you did not edit; see velt check " + File());
            return WOULD_REWRITE;
        }
    }

    // The library reports nothing from a save: what landed is read back
    // and compared with the render.
    m_lib.Api().Release(doc.Detach(), 1);
    LineHasher saved(!m_args.strict);
    if (!HashFile(File(), saved) || !saved.SameText(rendered)) {
        Message(File() + ": not saved: " + WhyNotSaved(original, rendered.Bytes()));
        lock.Unlock();
        return WRITE_FAILED;
    }
    if (!m_args.strict) NoteRewrites(Untouched(original.Lines(), saved.Lines(), replaced));
    return OK;
}

int Velt::Locked() {
    char waited[32];
    std::snprintf(waited, sizeof waited, "%g", m_args.wait);
    Message(File() + ": locked by another process; not changed (waited " + waited +
            " s, --wait sets how long)");
    return LOCKED;
}

void Velt::NoteRewrites(std::size_t untouched) {
    if (untouched > 0)
        Note(File() + ": the save also rewrites " + Lines(untouched) + " you did not edit; see velt check " +
             File());
}

// The library reports nothing from a save, so velt finds the cause itself.
std::string Velt::WhyNotSaved(const LineHasher &original, uint64_t size) {
    LineHasher now(false);
    bool readable = HashFile(File(), now);
    if (m_changedBeforeRead || (readable && !now.SameText(original)))
        return "changed on disk since it was read";
    if (original.HasNul())
        return "it holds a NUL byte, so the library did not read it whole and keeps it as it is";
    std::string folder = std::filesystem::path(File()).parent_path().string();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::strerror(ENOENT);
#ifndef _WIN32
    struct stat st;
    if (::stat(File().c_str(), &st) != 0) {
        // To be created: the folder must exist and take new files.
        if (::access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
    } else {
        if (::access(File().c_str(), W_OK) != 0) return std::strerror(errno);
        if ((st.st_mode & 0222) == 0) return std::string(std::strerror(EACCES)) + " (the file is read-only)";
    }
    // Write as many bytes beside the file to hear what the system says.
    std::string probe = File() + ".velt-probe-XXXXXX";
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        if (errno != EACCES && errno != EROFS) return std::strerror(errno);
    } else {
        int err = 0;
        const std::vector<char> zeros(1 << 16, '\0');
        uint64_t done = 0;
        while (err == 0 && done < size) {
            const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(zeros.size(), size - done));
            ssize_t n = ::write(fd, zeros.data(), piece);
            if (n < 0 && errno != EINTR) err = errno;
            if (n > 0) done += static_cast<uint64_t>(n);
        }
        if (err == 0 && ::fsync(fd) != 0) err = errno;
        if (::close(fd) != 0 && err == 0) err = errno;
        ::unlink(name.data());
        if (err != 0) return std::strerror(err);
    }
#else
    (void)size;
#endif
    return "the library did not write it";
}

}  // namespace velt::cli
