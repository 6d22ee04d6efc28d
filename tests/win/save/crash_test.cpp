// A save cut short by TerminateProcess: the file holds its old text or the
// new one whole; the new file of a replacement, hidden (and temporary where
// the system keeps that bit) while it exists, is removed by the next save of
// that file, which leaves everything else alone: a live save's new file,
// names only like the library's, and backups of in-place writes, which hold
// the old text of a write that was cut short.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/TestFiles.h"
#include "win/save/Roles.h"
#include "win/save/WinFiles.h"

namespace velt::test {
namespace {

bool IsNewFileName(const std::string &n) { return n.rfind(".veltplg-", 0) == 0 && n.size() == 29; }
bool IsBackupName(const std::string &n) {
    return n.rfind(".a.ini.", 0) == 0 && n.find(".veltplg-old") != n.npos;
}

// Waits until a name that match says yes to appears in folder; "" after 30 s.
template <class Match>
std::string AwaitName(const std::wstring &folder, Match match) {
    for (int i = 0; i < 30000; ++i) {
        for (const std::string &n : ListWide(folder))
            if (match(n)) return n;
        Sleep(1);
    }
    return "";
}

// The child saves a value of 64 MB; killed once its new file is there.
TEST(SaveCutShort, ReplacementLeftHiddenAndRemovedByTheNextSave) {
    TempDir dir;
    const std::wstring folder = Long(dir.Path().string());
    const std::string path = dir.File("a.ini");
    WriteBytes(path, OLD_TEXT);
    Child saver({ROLE_BIG_SAVER, path, "64"});
    ASSERT_EQ(saver.ReadLine(), "saving");
    const std::string temp = AwaitName(folder, IsNewFileName);
    ASSERT_FALSE(temp.empty()) << "no new file appeared";
    const DWORD attributes = GetFileAttributesW((folder + L"\\" + Widen(temp)).c_str());
    saver.Kill();
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    if (!UnderWine()) {
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_TEMPORARY);  // Wine does not keep the bit
    }
    ASSERT_EQ(ReadBytes(path), OLD_TEXT) << "the save was done before the kill";
    ASSERT_EQ(ListWide(folder), (std::vector<std::string>{temp, "a.ini"}));

    // What else may lie there: only leftovers of this library's own saves
    // that nobody holds open go.
    struct Leftover {
        std::string name;
        bool folder, held, removed;
    };
    const std::vector<Leftover> leftovers = {
        {".veltplg-0123456789abcdef.tmp", false, false, true},   // another crash's
        {".veltplg-fedcba9876543210.tmp", false, true, false},   // a live save's
        {".veltplg-FFFFFFFFFFFFFFFF.tmp", false, false, false},  // not a name this library makes
        {".veltplg-0123456789abcde.tmp", false, false, false},
        {"x.veltplg-0123456789abcdef.tmp", false, false, false},
        {".veltplg-aaaaaaaaaaaaaaaa.tmp.ini", false, false, false},
        {".veltplg-bbbbbbbbbbbbbbbb.tmp", true, false, false},         // a folder
        {".a.ini.0123456789abcdef.veltplg-old", false, false, false},  // an in-place write's backup
    };
    std::vector<HANDLE> held;
    for (const Leftover &l : leftovers) {
        const std::wstring p = folder + L"\\" + Widen(l.name);
        if (l.folder) {
            ASSERT_TRUE(CreateDirectoryW(p.c_str(), nullptr));
            continue;
        }
        HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << l.name;
        if (l.held)
            held.push_back(h);
        else
            CloseHandle(h);
    }
    Plugin plugin;
    EditAndSave(plugin, path);
    for (HANDLE h : held) CloseHandle(h);
    EXPECT_EQ(ReadBytes(path), NEW_TEXT);
    std::vector<std::string> kept{"a.ini"};
    for (const Leftover &l : leftovers)
        if (!l.removed) kept.push_back(l.name);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(ListWide(folder), kept);
}

// In place (a file with a second name), killed once its backup is there:
// the file is whole, old or new, or the backup holds the old text; and the
// next save leaves that backup alone.
TEST(SaveCutShort, InPlaceLeavesTheOldTextInItsBackup) {
    TempDir dir;
    const std::wstring folder = Long(dir.Path().string());
    const std::string path = dir.File("a.ini");
    const std::string oldText = "[s]\r\nk=" + std::string(8 << 20, 'o') + "\r\n";
    WriteBytes(path, oldText);
    ASSERT_TRUE(CreateHardLinkA(dir.File("b.ini").c_str(), path.c_str(), nullptr));
    Child saver({ROLE_BIG_SAVER, path, "64"});
    ASSERT_EQ(saver.ReadLine(), "saving");
    const std::string backup = AwaitName(folder, IsBackupName);
    ASSERT_FALSE(backup.empty()) << "no backup appeared";
    EXPECT_TRUE(GetFileAttributesW((folder + L"\\" + Widen(backup)).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    Sleep(20);
    saver.Kill();
    const std::string now = ReadBytes(path), newText = "[s]\r\nk=" + std::string(64 << 20, 'n') + "\r\n";
    const std::vector<std::string> names = ListWide(folder);
    const bool backupLeft = std::find(names.begin(), names.end(), backup) != names.end();
    if (now != oldText && now != newText) {
        ASSERT_TRUE(backupLeft) << "the file is damaged and its backup is gone";
        EXPECT_TRUE(SameBytes(oldText, ReadWide(folder + L"\\" + Widen(backup))));
    }
    if (!backupLeft) return;
    WriteBytes(path, OLD_TEXT);
    Plugin plugin;
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), NEW_TEXT);
    EXPECT_EQ(ListWide(folder), (std::vector<std::string>{backup, "a.ini", "b.ini"}));
}

}  // namespace
}  // namespace velt::test
