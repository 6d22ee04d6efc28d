// Extended attributes and POSIX ACLs survive a save on both of its routes,
// and a save adds none the file did not have.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/xattr.h>

#include "support/EditAndSave.h"
#include "support/Plugin.h"
#include "support/SaveRoutes.h"
#include "support/TestFiles.h"
#include "support/Unprivileged.h"

namespace velt::test {
namespace {

namespace fs = std::filesystem;

// The access ACL user::rw-, user:UID:r--, group::---, mask::r--, other::---
// in the kernel's xattr form (version 2, then tag, permissions and id).
std::string AclWithReader(uint32_t uid) {
    std::string acl;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        acl += static_cast<char>(tag & 0xFF);
        acl += static_cast<char>(tag >> 8);
        acl += static_cast<char>(perm & 0xFF);
        acl += static_cast<char>(perm >> 8);
        u32(id);
    };
    u32(2);
    entry(0x01, 6, 0xFFFFFFFFu);  // user::rw-
    entry(0x02, 4, uid);          // user:UID:r--
    entry(0x04, 0, 0xFFFFFFFFu);  // group::---
    entry(0x10, 4, 0xFFFFFFFFu);  // mask::r--
    entry(0x20, 0, 0xFFFFFFFFu);  // other::---
    return acl;
}

std::string Attr(const std::string &path, const char *name) {
    char buf[1024];
    ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("<none>") : std::string(buf, static_cast<std::size_t>(n));
}

class AttributesTest : public ::testing::TestWithParam<Route> {};

TEST_P(AttributesTest, AclAndUserAttributesKept) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, OLD_TEXT);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::string acl = AclWithReader(NobodyUid());
    if (::setxattr(path.c_str(), "user.origin", "kept", 4, 0) != 0 ||
        ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no extended attributes or ACLs here: " << std::strerror(errno);
    if (GetParam().hardLink) fs::create_hard_link(path, dir.File("b.ini"));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), NEW_TEXT);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // With an ACL the group bits are its mask: r, not the group's rights.
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(Attr(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attr(path, "user.origin"), "kept");
}

INSTANTIATE_TEST_SUITE_P(SafeSave, AttributesTest,
                         SAVE_ROUTES, RouteName);

// A default ACL of the folder that the target does not have is not given to
// the new file.
TEST(SafeSave, FolderDefaultAclNotAdded) {
    Plugin plugin;
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteBytes(path, OLD_TEXT);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::string acl = AclWithReader(NobodyUid());
    if (::setxattr(dir.Path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    EditAndSave(plugin, path);
    EXPECT_EQ(ReadBytes(path), NEW_TEXT);
    EXPECT_EQ(Attr(path, "system.posix_acl_access"), "<none>");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace velt::test
#endif  // !_WIN32
