// A full drive: a save that does not fit leaves the file byte for byte as it
// was, with no temporary file or backup left, whether it replaces the file
// or writes it in place (a file with a second name); one that fits, even
// with little room, is written whole. On drive S:, a 256 KiB tmpfs that the
// ctest fixture maps (fixture.sh, as root); without it the cases skip.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/Plugin.h"
#include "win/save/WinFiles.h"

namespace velt::test {
namespace {

const std::wstring DRIVE = L"S:\\";

struct Tight {
    const char *name;
    std::size_t oldValue;  // the length of k's value in the file
    bool hardLink;         // the file has a second name: written in place
    std::size_t slackKiB;  // what is left free on the drive at the save
    std::size_t newValue;
    bool fits;
};

void PrintTo(const Tight &c, std::ostream *os) { *os << c.name; }

std::string Text(std::size_t value, char fill) { return "[s]\r\nk=" + std::string(value, fill) + "\r\n"; }

class FullDriveTest : public ::testing::TestWithParam<Tight> {
protected:
    void SetUp() override {
        ULARGE_INTEGER free{}, total{}, totalFree{};
        if (FixtureFolder().empty() || !GetDiskFreeSpaceExW(DRIVE.c_str(), &free, &total, &totalFree) ||
            total.QuadPart > (1u << 20))
            GTEST_SKIP() << "no small drive S: (the ctest fixture maps one as root, under Wine)";
        m_folder = DRIVE + L"t";
        RemoveTree(m_folder);
        DeleteFileW(Filler().c_str());
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    }
    void TearDown() override {
        if (m_folder.empty()) return;
        DeleteFileW(Filler().c_str());
        RemoveTree(m_folder);
    }
    std::wstring Filler() const { return DRIVE + L"filler"; }
    // Fills the drive, then frees slack bytes again.
    void Fill(std::size_t slack) {
        HANDLE h = CreateFileW(Filler().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const std::string block(4096, 'x');
        uint64_t size = 0;
        DWORD done = 0;
        while (WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &done, nullptr) &&
               done == block.size())
            size += done;
        FILE_END_OF_FILE_INFO eof{};
        eof.EndOfFile.QuadPart = static_cast<LONGLONG>(size > slack ? size - slack : 0);
        const bool freed = slack == 0 || SetFileInformationByHandle(h, FileEndOfFileInfo, &eof, sizeof eof);
        CloseHandle(h);
        ASSERT_TRUE(freed);
    }
    std::wstring m_folder;
};

TEST_P(FullDriveTest, WholeOrUntouched) {
    const Tight &c = GetParam();
    const std::wstring a = m_folder + L"\\a.ini", b = m_folder + L"\\b.ini";
    const std::string before = Text(c.oldValue, 'o');
    ASSERT_TRUE(WriteWide(a, before));
    std::vector<std::string> names{"a.ini"};
    if (c.hardLink) {
        ASSERT_TRUE(CreateHardLinkW(b.c_str(), a.c_str(), nullptr));
        names.push_back("b.ini");
    }
    Plugin plugin;
    Doc doc(plugin, Narrow(a));
    ASSERT_EQ(plugin->WriteString(doc, "s", "k", std::string(c.newValue, 'n').c_str()), 1);
    Fill(c.slackKiB * 1024);
    doc.Release(1);
    DeleteFileW(Filler().c_str());

    EXPECT_TRUE(SameBytes(c.fits ? Text(c.newValue, 'n') : before, ReadWide(a)));
    EXPECT_EQ(ListWide(m_folder), names);
    if (c.hardLink) {
        EXPECT_TRUE(SameBytes(ReadWide(a), ReadWide(b)));
        EXPECT_EQ(FileId(b), FileId(a));
    }
}

// tmpfs counts 4 KiB pages: a backup of 20,000 bytes takes five of them.
INSTANTIATE_TEST_SUITE_P(SafeSave, FullDriveTest,
                         ::testing::Values(Tight{"ReplaceNoRoom", 20000, false, 0, 30000, false},
                                           Tight{"ReplaceWithRoom", 20000, false, 64, 30000, true},
                                           Tight{"InPlaceNoRoomForTheBackup", 20000, true, 4, 30000, false},
                                           Tight{"InPlaceNoRoomToGrow", 8000, true, 16, 40000, false},
                                           Tight{"InPlaceGrowsIntoTheRoomLeft", 8000, true, 96, 30000, true},
                                           Tight{"InPlaceShrinks", 20000, true, 24, 100, true}),
                         [](const ::testing::TestParamInfo<Tight> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace velt::test
