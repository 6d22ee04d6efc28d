// Hostile and odd files through the built library: whatever a file holds,
// a load and a save never lose what the load did not understand, and a save
// that cannot finish leaves the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/Locales.h"
#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"

namespace velt::test {
namespace {

namespace fs = std::filesystem;

const std::string NUL(1, '\0');

// --- A save writes back what was loaded, in the writer's line shapes; ------
// --- nothing the loader does not understand is lost. -----------------------
struct RoundTrip {
    const char *name;
    std::string bytes;
    std::string saved;  // the file after a load and Release with save
};

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, SavedBytes) {
    const RoundTrip &c = GetParam();
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, c.bytes);
    Doc doc(plugin, path);
    EXPECT_EQ(doc.Text(), c.saved);
    doc.Release(1);
    EXPECT_EQ(ReadBytes(path), c.saved);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"a.ini"});
}

const std::string kLong1K = "k=" + std::string(1024, 'v') + "\r\n";
const std::string kLong1M = "[s]\r\nk=" + std::string(1 << 20, 'v') + " ; " + std::string(1000, 'c') + "\r\n";
const std::string kBom = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Hostile, RoundTripTest,
    ::testing::Values(
        RoundTrip{"Line1K", kLong1K, kLong1K},
        RoundTrip{"Line1M", kLong1M, kLong1M},
        RoundTrip{"LoneCr", "a\rb=1\r\n[s\rt]\r\n", "a\rb=1\r\n[s\rt]\r\n"},
        // CR CR LF: the byte after a lone CR is never a line end, so the line
        // keeps both CRs and the written line end follows them.
        RoundTrip{"MixedLineEnds", "a=1\nb=2\r\nc=3\r\r\nd=4\n", "a=1\r\nb=2\r\nc=3\r\r\r\nd=4\r\n"},
        RoundTrip{"NoFinalLineEnd", "[s]\r\nk=v", "[s]\r\nk=v\r\n"},
        // A byte-order mark stays the first bytes of the file, before a
        // header (whose line is written back as read) and before a key.
        RoundTrip{"BomBeforeHeader", kBom + "[s]\r\nk=v\r\n", kBom + "[s]\r\nk=v\r\n"},
        RoundTrip{"BomBeforeEmptyHeader", kBom + "[]\r\nk=v\r\n", kBom + "[]\r\nk=v\r\n"},
        RoundTrip{"BomBeforeKey", kBom + "k=v\r\n[s]\r\n", kBom + "k=v\r\n[s]\r\n"},
        RoundTrip{"InvalidUtf8", "[\xC3\x28]\r\nk=\xFF\xFE\x80\xC0\r\n", "[\xC3\x28]\r\nk=\xFF\xFE\x80\xC0\r\n"},
        RoundTrip{"UnterminatedBracket", "[s\r\nk=v\r\n", "[s\r\nk=v\r\n"},
        RoundTrip{"EmptyHeader", "[a]\r\nx=1\r\n[]\r\ny=2\r\n", "[a]\r\nx=1\r\n[]\r\ny=2\r\n"},
        RoundTrip{"EmptyKey", "=v\r\n", "=v\r\n"},
        RoundTrip{"Duplicates", "[s]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n", "[s]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- A file that the load did not read whole is never written: the part ----
// --- that was read must not replace the rest. ------------------------------
struct Partial {
    const char *name;
    std::string bytes;
    std::string rendered;  // what the document holds
};

class PartialTest : public ::testing::TestWithParam<Partial> {};

TEST_P(PartialTest, SaveLeavesFileUntouched) {
    const Partial &c = GetParam();
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, c.bytes);
    Doc doc(plugin, path);
    EXPECT_EQ(doc.Text(), c.rendered);
    EXPECT_EQ(plugin->WriteString(doc, "s", "new", "1"), 1);
    doc.Release(1);
    EXPECT_EQ(ReadBytes(path), c.bytes);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"a.ini"});
}

std::string Utf16(const std::string &ascii) {
    std::string out = "\xFF\xFE";
    for (char ch : ascii) out += std::string{ch, '\0'};
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, PartialTest,
    ::testing::Values(
        Partial{"NulAtStart", NUL + "[s]\r\nk=1\r\n", " \r\n"},
        Partial{"NulInMiddle", "[s]\r\nk=1" + NUL + "k=2\r\n", "[s]\r\nk=1\r\n"},
        Partial{"NulAtEnd", "[s]\r\nk=1\r\n" + NUL, "[s]\r\nk=1\r\n \r\n"},
        Partial{"Utf16Le", Utf16("[s]\r\nk=v\r\n"), "\xFF\xFE[\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Shift-JIS names whose trail bytes are "\\" (表 95 5C), "]" (ゾ 83 5D) and
// "[" (ゼ 83 5B) are read as whole characters and written back byte for byte.
TEST(Hostile, ShiftJisTrailBytesRoundTrip) {
    const std::string locale = MadeLocale("ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
    if (locale.empty()) GTEST_SKIP() << "no Shift-JIS code page here (localedef, or Wine's ANSI code page)";
    const std::string hyo = "\x95\x5c", zo = "\x83\x5d", ze = "\x83\x5b";
    const std::string bytes = "[" + hyo + zo + "]\r\n" + hyo + "=" + ze + zo + " ;" + hyo + "\r\n[" + ze + "]\r\nk=v\r\n";
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("sjis.ini");
    WriteBytes(path, bytes);
    std::unique_ptr<Doc> doc;
    {
        CtypeLocale sjis(locale);
        ASSERT_TRUE(sjis.ok());
        doc = std::make_unique<Doc>(plugin, path);
    }
    char buf[VELTPLG_NAME_BUFFER_SIZE];
    ASSERT_EQ(plugin->GetSectionName(*doc, 0, buf), 0);
    EXPECT_EQ(std::string(buf), hyo + zo);
    ASSERT_EQ(plugin->GetString(*doc, (hyo + zo).c_str(), hyo.c_str(), buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), ze + zo + " ");
    ASSERT_EQ(plugin->GetSectionName(*doc, 1, buf), 0);
    EXPECT_EQ(std::string(buf), ze);
    doc->Release(1);
    EXPECT_EQ(ReadBytes(path), bytes);
}

TEST(Hostile, HundredThousandSections) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += "[s" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, bytes);
    Doc doc(plugin, path);
    EXPECT_EQ(plugin->GetSectionCount(doc), 100000);
    char name[VELTPLG_NAME_BUFFER_SIZE];
    ASSERT_EQ(plugin->GetSectionName(doc, 99999, name), 0);
    EXPECT_STREQ(name, "s99999");
    char value[16];
    ASSERT_EQ(plugin->GetString(doc, "s54321", "k", value, sizeof value), 1);
    EXPECT_STREQ(value, "54321");
    doc.Release(1);
    EXPECT_EQ(ReadBytes(path), bytes);
}

// A file with two names keeps both: it is written in place.
TEST(SafeSave, HardLinkWrittenInPlace) {
    Plugin plugin;
    TempDir dir;
    std::string a = dir.File("a.ini"), b = dir.File("b.ini");
    WriteBytes(a, "[s]\r\nk=old\r\n; a long comment that the new text is shorter than\r\n");
    fs::create_hard_link(a, b);
    {
        Doc doc(plugin, a);
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadBytes(b), "[s]\r\nk=new\r\n; a long comment that the new text is shorter than\r\n");
#ifndef _WIN32
    EXPECT_EQ(fs::hard_link_count(a), 2u);  // the Windows C runtime always reports one
#endif
    WriteBytes(a, "[s]\r\nk=1234567890\r\n");
    {
        Doc doc(plugin, a);
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadBytes(b), "[s]\r\nk=new\r\n");  // cut to the shorter text
#ifndef _WIN32
    EXPECT_EQ(fs::hard_link_count(b), 2u);
#endif
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"a.ini", "b.ini"}));
}

#ifdef _WIN32
// A read-only file stays as it is, as an open for writing would leave it.
TEST(SafeSave, ReadOnlyFileUntouched) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\r\nk=old\r\n");
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        Doc doc(plugin, path);
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", "new"), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadBytes(path), "[s]\r\nk=old\r\n");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"a.ini"});
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}
#endif

#ifndef _WIN32

// Peak resident memory since the last reset, in bytes (Linux).
struct PeakMemory {
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start = Field("VmRSS:");
    }
    long Growth() const { return Field("VmHWM:") - start; }
    static long Field(const char *name) {
        std::ifstream status("/proc/self/status");
        std::string word;
        while (status >> word) {
            if (word == name) {
                long kib = 0;
                status >> kib;
                return kib * 1024;
            }
        }
        return 0;
    }
    long start;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerCopies = 1.0 * (100u << 20);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kSanitizerCopies = 1.0 * (100u << 20);
#else
constexpr double kSanitizerCopies = 0;
#endif
#else
constexpr double kSanitizerCopies = 0;
#endif

// A line of 100 MB: loaded once, kept whole, written back unchanged, and no
// more than about one copy of it for the document and one for the buffer.
TEST(Hostile, Line100M) {
    constexpr std::size_t kValue = 100u << 20;
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("[s]\r\nk=", f);
        std::string chunk(1 << 20, 'v');
        for (std::size_t i = 0; i < kValue / chunk.size(); ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fputs("\r\n", f);
        std::fclose(f);
    }
    const std::size_t total = 7 + kValue + 2;
    PeakMemory peak;
    {
        Doc doc(plugin, path);
        char head[8];
        ASSERT_EQ(plugin->GetString(doc, "s", "k", head, sizeof head), 1);
        EXPECT_STREQ(head, "vvvvvvv");
        uint32_t len = 0;
        char *text = plugin->SaveToBuffer(doc, &len);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(len, total);
        EXPECT_EQ(std::string(text + len - 4, 4), "vv\r\n");
        Plugin::FreeBuffer(text);
        ASSERT_EQ(plugin->WriteString(doc, "s", "x", "1"), 1);
        doc.Release(1);
    }
    // The file's bytes and the host buffer: two copies. AddressSanitizer's
    // allocator and shadow add about one more.
    EXPECT_LT(peak.Growth(), static_cast<long>(kSanitizerCopies + 2.5 * total));
    EXPECT_EQ(fs::file_size(path), total + 5);
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string chunk(1 << 20, '\0'), expected(1 << 20, 'v');
    ASSERT_EQ(std::fread(&chunk[0], 1, 7, f), 7u);
    EXPECT_EQ(chunk.substr(0, 7), "[s]\r\nk=");
    for (std::size_t i = 0; i < kValue / chunk.size(); ++i) {
        ASSERT_EQ(std::fread(&chunk[0], 1, chunk.size(), f), chunk.size());
        ASSERT_EQ(chunk, expected) << "at MiB " << i;
    }
    chunk.assign(16, '\0');
    chunk.resize(std::fread(&chunk[0], 1, chunk.size(), f));
    EXPECT_EQ(chunk, "\r\nx=1\r\n");
    std::fclose(f);
}

// --- Files too large for a signed 32-bit size: a clean empty document, ----
// --- nothing allocated for their size, and the file untouched by a save. ---
class SparseTest : public ::testing::TestWithParam<uint64_t> {};

TEST_P(SparseTest, EmptyAndUntouched) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("big.ini");
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "[s]\r\nk=v\r\n", 10), 10);
        if (::ftruncate(fd, static_cast<off_t>(GetParam())) != 0) {
            ::close(fd);
            GTEST_SKIP() << "the file system cannot hold a sparse file of " << GetParam() << " bytes";
        }
        ::close(fd);
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    PeakMemory peak;
    Doc doc(plugin, path);
    EXPECT_EQ(plugin->GetSectionCount(doc), 0);
    EXPECT_EQ(doc.Text(), "");
    EXPECT_EQ(plugin->WriteString(doc, "s", "k", "w"), 1);
    doc.Release(1);
    EXPECT_LT(peak.Growth(), 64L << 20);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(static_cast<uint64_t>(after.st_size), GetParam());
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char head[10];
    EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    EXPECT_EQ(std::string(head, sizeof head), "[s]\r\nk=v\r\n");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"big.ini"});
}

INSTANTIATE_TEST_SUITE_P(Hostile, SparseTest,
                         ::testing::Values((uint64_t{2} << 30) + 1, (uint64_t{4} << 30) + 1),
                         [](const auto &info) { return info.param > (uint64_t{3} << 30) ? "Size4GiBPlus1" : "Size2GiBPlus1"; });

TEST(Hostile, FolderAsPath) {
    Plugin plugin;
    TempDir dir;
    fs::create_directory(dir.Path() / "d.ini");
    Doc doc(plugin, dir.File("d.ini"));
    EXPECT_EQ(plugin->GetSectionCount(doc), 0);
    EXPECT_EQ(doc.Text(), "");
    EXPECT_EQ(plugin->WriteString(doc, "s", "k", "v"), 1);
    doc.Release(1);
    EXPECT_TRUE(fs::is_directory(dir.Path() / "d.ini"));
    EXPECT_TRUE(fs::is_empty(dir.Path() / "d.ini"));
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"d.ini"});
}

// A FIFO is never opened: nothing blocks waiting for a writer, and a save
// leaves it alone.
TEST(Hostile, FifoAsPath) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("f.ini");
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    Doc doc(plugin, path);
    EXPECT_EQ(plugin->GetSectionCount(doc), 0);
    EXPECT_EQ(plugin->WriteString(doc, "s", "k", "v"), 1);
    doc.Release(1);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"f.ini"});
}

// --- What a save keeps of the file it replaces. ----------------------------

TEST(SafeSave, KeepsPermissionBits) {
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\r\nk=old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), "[s]\r\nk=new\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"a.ini"});
}

// A symbolic link is written through: its file gets the text, the link
// stays a link, relative or absolute, and a dangling link creates its file.
TEST(SafeSave, SymlinkWrittenThrough) {
    Plugin plugin;
    TempDir dir;
    fs::create_directory(dir.Path() / "real");
    WriteBytes(dir.File("real/a.ini"), "[s]\r\nk=old\r\n");
    fs::create_symlink("real/a.ini", dir.Path() / "rel.ini");
    fs::create_symlink(dir.Path() / "rel.ini", dir.Path() / "abs.ini");
    EditAndSave(plugin, dir.File("abs.ini"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "abs.ini"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "rel.ini"));
    EXPECT_EQ(ReadBytes(dir.File("real/a.ini")), "[s]\r\nk=new\r\n");
    EXPECT_EQ(Listing(dir.Path() / "real"), std::vector<std::string>{"a.ini"});

    fs::create_symlink("real/b.ini", dir.Path() / "dangling.ini");
    EditAndSave(plugin, dir.File("dangling.ini"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "dangling.ini"));
    EXPECT_EQ(ReadBytes(dir.File("real/b.ini")), "[s]\r\nk=new\r\n");
}

// --- Permissions: run as a user that can be denied. As root the test runs --
// --- each case in a child process that has become "nobody". ---------------

uid_t NobodyUid() {
    const passwd *pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}
gid_t NobodyGid() {
    const passwd *pw = ::getpwnam("nobody");
    return pw ? pw->pw_gid : 65534;
}

// Runs body as an unprivileged user: directly when the process is not root,
// else in a child that gives root up. body returns "" or what went wrong.
std::string RunUnprivileged(const std::function<std::string()> &body) {
    if (::geteuid() != 0) return body();
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(pipeFd[0]);
        std::string result;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(NobodyGid(), NobodyGid(), NobodyGid()) != 0 ||
            ::setresuid(NobodyUid(), NobodyUid(), NobodyUid()) != 0) {
            result = "cannot become nobody";
        } else {
            result = body();
        }
        if (!result.empty() && ::write(pipeFd[1], result.data(), result.size()) < 0) _exit(2);
        _exit(0);
    }
    ::close(pipeFd[1]);
    std::string result;
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (the child process failed)";
    return result;
}

// A folder the unprivileged user owns.
void GiveAway(const fs::path &p) {
    if (::geteuid() == 0 && ::chown(p.c_str(), NobodyUid(), NobodyGid()) != 0) {
        ADD_FAILURE() << "chown " << p;
    }
}

#define CHECK_EQ_OR_SAY(a, b)                                                     \
    do {                                                                          \
        if (!((a) == (b))) return std::string(#a " is not " #b " at line ") + std::to_string(__LINE__); \
    } while (0)

TEST(Permissions, UnreadableFileUntouched) {
    Plugin plugin;
    TempDir dir;
    GiveAway(dir.Path());
    std::string path = dir.File("a.ini");
    std::string result = RunUnprivileged([&]() -> std::string {
        WriteBytes(path, "[s]\r\nk=old\r\n");
        if (::chmod(path.c_str(), 0200) != 0) return "chmod failed";
        if (::access(path.c_str(), R_OK) == 0) return "";  // cannot be denied
        VELTHANDLE doc = plugin->Create(path.c_str());
        if (doc == nullptr) return "Create gave null";
        CHECK_EQ_OR_SAY(plugin->GetSectionCount(doc), 0);
        plugin->WriteString(doc, "s", "k", "new");
        plugin->Release(doc, 1);
        ::chmod(path.c_str(), 0600);
        CHECK_EQ_OR_SAY(ReadBytes(path), "[s]\r\nk=old\r\n");
        CHECK_EQ_OR_SAY(Listing(dir.Path()).size(), 1u);
        return "";
    });
    EXPECT_EQ(result, "");
}

// A read-only file stays as it is, as an open for writing would leave it,
// although its folder would allow a rename over it.
TEST(Permissions, ReadOnlyFileUntouched) {
    Plugin plugin;
    TempDir dir;
    GiveAway(dir.Path());
    std::string path = dir.File("a.ini");
    std::string result = RunUnprivileged([&]() -> std::string {
        WriteBytes(path, "[s]\r\nk=old\r\n");
        if (::chmod(path.c_str(), 0444) != 0) return "chmod failed";
        EditAndSave(plugin, path);
        CHECK_EQ_OR_SAY(ReadBytes(path), "[s]\r\nk=old\r\n");
        CHECK_EQ_OR_SAY(Listing(dir.Path()).size(), 1u);
        return "";
    });
    EXPECT_EQ(result, "");
}

// The folder takes no new file, so the file is written in place.
TEST(Permissions, LockedFolderWrittenInPlace) {
    Plugin plugin;
    TempDir dir;
    fs::create_directory(dir.Path() / "locked");
    GiveAway(dir.Path() / "locked");
    std::string path = dir.File("locked/a.ini");
    std::string result = RunUnprivileged([&]() -> std::string {
        WriteBytes(path, "[s]\r\nk=old\r\n");
        if (::chmod((dir.Path() / "locked").c_str(), 0555) != 0) return "chmod failed";
        EditAndSave(plugin, path);
        ::chmod((dir.Path() / "locked").c_str(), 0755);
        CHECK_EQ_OR_SAY(ReadBytes(path), "[s]\r\nk=new\r\n");
        CHECK_EQ_OR_SAY(Listing(dir.Path() / "locked"), std::vector<std::string>{"a.ini"});
        // A file that does not exist cannot be made there: nothing appears.
        ::chmod((dir.Path() / "locked").c_str(), 0555);
        EditAndSave(plugin, dir.File("locked/new.ini"));
        ::chmod((dir.Path() / "locked").c_str(), 0755);
        CHECK_EQ_OR_SAY(Listing(dir.Path() / "locked"), std::vector<std::string>{"a.ini"});
        return "";
    });
    EXPECT_EQ(result, "");
}

// A file of another owner, writable by the user: a new file could not carry
// that owner, so it is written in place and keeps its owner.
TEST(Permissions, ForeignOwnerWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner";
    Plugin plugin;
    TempDir dir;
    GiveAway(dir.Path());
    std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\r\nk=old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    std::string result = RunUnprivileged([&]() -> std::string {
        EditAndSave(plugin, path);
        CHECK_EQ_OR_SAY(ReadBytes(path), "[s]\r\nk=new\r\n");
        CHECK_EQ_OR_SAY(Listing(dir.Path()).size(), 1u);
        return "";
    });
    EXPECT_EQ(result, "");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

// Root replaces a file of another user and gives the new file that owner.
TEST(Permissions, OwnerKeptByRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file another owner";
    Plugin plugin;
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteBytes(path, "[s]\r\nk=old\r\n");
    ASSERT_EQ(::chown(path.c_str(), NobodyUid(), NobodyGid()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    EditAndSave(plugin, path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, NobodyUid());
    EXPECT_EQ(st.st_gid, NobodyGid());
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadBytes(path), "[s]\r\nk=new\r\n");
}

// --- A full file system: the save fails, the file stays byte for byte, ----
// --- and no temporary file is left. ----------------------------------------
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
        fs::create_directory(m_dir.Path() / "mnt");
        m_mount = (m_dir.Path() / "mnt").string();
        if (::mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=64k") != 0) {
            m_mount.clear();
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
    }
    void TearDown() override {
        if (!m_mount.empty()) ::umount(m_mount.c_str());
    }
    // Fills the file system with a file of the given bytes and a filler.
    std::string Fill(const std::string &bytes) {
        std::string path = m_mount + "/a.ini";
        WriteBytes(path, bytes);
        std::FILE *f = std::fopen((m_mount + "/filler").c_str(), "wb");
        std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
        return path;
    }
    TempDir m_dir;
    std::string m_mount;
};

TEST_F(FullDisk, ReplaceFails) {
    Plugin plugin;
    const std::string original = "[s]\r\nk=old\r\n" + std::string(20000, ';') + "\r\n";
    std::string path = Fill(original);
    {
        Doc doc(plugin, path);
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", std::string(30000, 'n').c_str()), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(Listing(m_mount), (std::vector<std::string>{"a.ini", "filler"}));
}

TEST_F(FullDisk, InPlaceFails) {
    Plugin plugin;
    const std::string original = "[s]\r\nk=old\r\n";
    std::string path = Fill(original);
    fs::create_hard_link(path, m_mount + "/b.ini");
    {
        Doc doc(plugin, path);
        ASSERT_EQ(plugin->WriteString(doc, "s", "k", std::string(30000, 'n').c_str()), 1);
        doc.Release(1);
    }
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(Listing(m_mount), (std::vector<std::string>{"a.ini", "b.ini", "filler"}));
}

#endif  // !_WIN32

}  // namespace
}  // namespace velt::test
