// What the pieces of a POSIX save share: the writer's state and the few
// helpers more than one step uses. Private to platform/posix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/SafeSave.h"
#include "platform/posix/Files.h"

namespace velt::platform {

struct SafeFileWriter::State {
    UniqueFd dir;                           // the target's folder
    std::string base;                       // the target's name in it
    bool bExists = false;                   // a file is there
    struct stat target {};                  // that file, as examined at Open
    UniqueFd old;                           // that file, open for reading
    std::string caps;                       // its security.capability, which every write removes
    const uint64_t *contentHash = nullptr;  // of what it must still hold, where its stamps cannot tell
    UniqueFd fd;                            // REPLACE: the new file
    bool bUnnamed = false;                  // the new file has no name yet (O_TMPFILE)
    bool bInPlace = false;                  // REPLACE: the new file's text goes over the target in place
    std::string csTemp;                     // REPLACE: the new file's name, once it has one
    uint64_t limit = UINT64_MAX;            // the process's file size limit
    uint64_t written = 0;                   // bytes in the new file so far
    uint64_t flushing = 0;                  // bytes before this are on their way to the disk

    // The steps of a save, each a few system calls.
    bool FindTarget(const char *path, const HeldFolder *held);
    bool ReadLink(std::string &next) const;
    bool CheckTarget(const FileIdentity *expected);
    void ReadSizeLimit();
    enum class NewFile { OPEN, FOLDER_CLOSED, FAILED };
    NewFile CreateNew();
    bool LockAsOurs(const std::string &name) const;
    void RemoveStaleTemps() const;
    enum class Kept { ALL, NOT_ALL, FAILED };
    Kept KeepOwnerAndBits();
    void KeepWhatWritingTook(int to) const;
    bool NameNewFile();
    bool Unchanged(const struct stat &now) const;
    bool StillTheSame() const;
    int RenameOverTarget() const;
    UniqueFd OpenForInPlace(uint64_t size) const;
    bool BackUpOld(std::string &backup) const;
    void ShareBackup(int to) const;
    bool PutBack(int out, const std::string &backup) const;
    bool WriteOver(const std::string *text);
    void DropNew();
};

constexpr const char *CAPABILITY = "security.capability";
constexpr const char *ACCESS_ACL = "system.posix_acl_access";

// A new file's name while it is written: ".veltplg-" and 16 hex digits.
constexpr char TEMP_PREFIX[] = ".veltplg-";
constexpr std::size_t TEMP_PREFIX_LEN = sizeof TEMP_PREFIX - 1, TEMP_DIGITS = 16;

// SaveCopy.cpp
bool WriteAll(int fd, const char *data, std::size_t size, off_t at);
bool CopyRange(int from, int to, uint64_t size);
bool HashOf(int fd, uint64_t size, uint64_t &hash);
// SaveTarget.cpp
bool SyncFolder(int dir);
bool SameFile(const struct stat &a, const struct stat &b);
// SaveNewFile.cpp
uint64_t RandomBits();
// SaveAttributes.cpp
bool CopyAttribute(int from, int to, const char *name);

}  // namespace velt::platform
