// What a save keeps of the file it replaces, explicitly, on both routes:
// the hidden, system and not-indexed attributes and the DACL. Under Wine a
// DACL is kept as far as Wine keeps one (it maps it to the Unix mode), and
// an attribute Wine cannot hold skips its case.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>
#include <tuple>

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/SaveRoutes.h"
#include "support/TestFiles.h"
#include "win/save/WinFiles.h"

namespace velt::test {
namespace {

constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// This process's user, as an SDDL SID.
std::string UserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char buf[256];
    DWORD size = sizeof buf;
    GetTokenInformation(token, TokenUser, buf, size, &size);
    CloseHandle(token);
    LPSTR text = nullptr;
    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(buf)->User.Sid, &text);
    std::string sid = text != nullptr ? text : "";
    LocalFree(text);
    return sid;
}

struct Kept {
    const char *name;
    DWORD attributes;  // besides ARCHIVE
    const char *dacl;  // SDDL with %U for this user, or null: the one the file got
};

void PrintTo(const std::tuple<Kept, Route> &p, std::ostream *os) {
    *os << std::get<0>(p).name << std::get<1>(p).name;
}

class KeepsTest : public ::testing::TestWithParam<std::tuple<Kept, Route>> {};

TEST_P(KeepsTest, AttributesAndDaclKept) {
    const Kept &c = std::get<0>(GetParam());
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    const std::wstring wide = Long(path);
    WriteBytes(path, OLD_TEXT);
    if (std::get<1>(GetParam()).hardLink) {
        ASSERT_TRUE(CreateHardLinkA(dir.File("b.ini").c_str(), path.c_str(), nullptr));
    }
    if (c.dacl != nullptr) {
        std::string sddl = c.dacl;
        for (std::size_t at; (at = sddl.find("%U")) != std::string::npos;) sddl.replace(at, 2, UserSid());
        ASSERT_TRUE(SetDacl(wide, Widen(sddl).c_str())) << sddl;
    }
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), c.attributes | FILE_ATTRIBUTE_ARCHIVE));
    const DWORD before = GetFileAttributesW(wide.c_str());
    if ((before & KEPT) != c.attributes) GTEST_SKIP() << "the file system does not keep these attributes";
    const std::string dacl = DaclOf(wide);

    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), NEW_TEXT);
    EXPECT_EQ(GetFileAttributesW(wide.c_str()) & KEPT, c.attributes);
    EXPECT_EQ(DaclOf(wide), dacl);
}

const Kept KEPT_CASES[] = {
    {"Plain", 0, nullptr},
    {"Hidden", FILE_ATTRIBUTE_HIDDEN, nullptr},
    {"System", FILE_ATTRIBUTE_SYSTEM, nullptr},
    {"HiddenSystem", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, nullptr},
    {"NotIndexed", FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr},
    {"EveryoneMayModify", 0, "D:P(A;;FA;;;%U)(A;;0x1301bf;;;WD)"},
    {"EveryoneMayRead", 0, "D:P(A;;FA;;;%U)(A;;FR;;;WD)"},
    {"UserAlone", 0, "D:P(A;;FA;;;%U)"},
    {"HiddenAndUserAlone", FILE_ATTRIBUTE_HIDDEN, "D:P(A;;FA;;;%U)"},
};

INSTANTIATE_TEST_SUITE_P(SafeSave, KeepsTest,
                         ::testing::Combine(::testing::ValuesIn(KEPT_CASES), SAVE_ROUTES),
                         [](const ::testing::TestParamInfo<std::tuple<Kept, Route>> &i) {
                             return std::string(std::get<0>(i.param).name) + std::get<1>(i.param).name;
                         });

}  // namespace
}  // namespace velt::test
