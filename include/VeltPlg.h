/*
 * VeltPlg.h - the public interface of the VeltPlg INI plug-in.
 *
 * A host loads the library (libVeltPlg.so or VeltPlg.dll), looks up the one
 * exported function GetInterface and calls the sixteen slots of the table it
 * returns. This header is plain C and is all a host needs: C99 or later, C++,
 * and C89 too (with VELTPLG_NO_STDINT_H where <stdint.h> is missing, below).
 *
 * Texts are NUL-terminated byte strings in the process's multibyte code page
 * (the ANSI code page on Windows, the LC_CTYPE locale elsewhere). The library
 * only reads the texts it is given and never keeps a pointer to them.
 *
 * Paths on Windows: lpPath is read in the ANSI code page, as the A functions
 * read it, and the files are reached through the wide functions with paths
 * in the \\?\ form, so a path longer than MAX_PATH (260) works, given with
 * or without \\?\ (one given with it is used exactly as given: no / for \,
 * no . or ..).
 * A name with characters outside the ANSI code page cannot be given at all
 * (a process whose manifest sets the UTF-8 code page reaches every name),
 * and a relative path whose working folder has such a name is made
 * absolute only by the save, against the working folder of that moment.
 *
 * Handles: Create gives a handle; pass it to every other slot; call Release
 * exactly once for it. A released handle given to any slot is a caller error
 * that is not detected. Separate handles share nothing and may be used from
 * separate threads at once; one handle must not be used by two threads at the
 * same time.
 *
 * Null arguments: a null handle, text (lpSec, lpKey, lpValue), buffer (lpBuf)
 * or count pointer (pnLength) gives the slot's failure result and changes
 * nothing: 0, -1 for FindSectionIndex, 1111 / 1145 for GetSectionName /
 * GetKeyName, null for Create and SaveToBuffer (whose count is left alone
 * when pnLength itself is null). Release of a null handle does nothing.
 * WriteSectionKey never reads its third argument, null or not.
 *
 * Result conventions, per slot below:
 *   1 / 0           found and copied / not found, buffer left as it was
 *   index / -1      FindSectionIndex
 *   count           GetSectionCount, GetKeyCount (0 when nothing to count)
 *   0 / 1111, 1145  GetSectionName, GetKeyName: 0 is success
 *
 * Section index, key index: zero-based positions counted only over sections
 * whose name is not empty and over key/value items whose key is not empty.
 * Lines before the first [section] and sections named [] have no index.
 *
 * No C++ exception ever leaves a slot: an internal failure (out of memory)
 * gives the slot's failure result.
 *
 * Messages. Create reports each key/value line without "=" (loaded as an
 * item with an empty key and the whole line as its value) as the text
 * "Error In <source> Ln:<n>  i = <line> count = <lines>", <line> counted
 * from 0, and a backup that an interrupted save left beside the file (see
 * Release) as "<file>: a save of this file was interrupted; its content
 * from before that save is in <backup>". Where the messages of one load go:
 *   - Windows: a modal message box, OK only, that holds Create until it is
 *     dismissed; at most 3 boxes, then one box "... and <rest> more lines
 *     without '=' (count = <lines>)". Where the process's window station is
 *     not visible (a service) no box opens: each message goes to the debug
 *     channel (OutputDebugStringA) instead, 100 and then the same summary.
 *   - Linux: one line on stderr each, 100 and then the summary line.
 *   - Routed, on both: a host that cannot show boxes (a CLI, a service, a
 *     test runner) sets the environment variable VELTPLG_MESSAGE_FD to a
 *     descriptor of its own, in decimal (on Windows the value of a writable
 *     HANDLE, such as its stderr's). Each message is then one write of its
 *     text and an LF there, 100 and then the summary line, and no box opens.
 *     The variable is read by every load that has messages, so a host may
 *     set it just before Create; a value that is not a decimal number is
 *     ignored, and so is the variable in a set-user-ID or otherwise
 *     privileged Linux process.
 * On Linux no message ever blocks the host or raises SIGPIPE: a line that
 * cannot be written at once is dropped. On Windows a routed line is written
 * as the handle writes: a pipe there must be read.
 */
#ifndef VELTPLG_H
#define VELTPLG_H

/* The release this header belongs to (the build checks these lines against
 * the project's version). Within one major version the export, the sixteen
 * slots and their results stay as they are. */
#define VELTPLG_VERSION_MAJOR 1
#define VELTPLG_VERSION_MINOR 0
#define VELTPLG_VERSION_PATCH 0

#include <stddef.h>

/* The fixed-width types of the table come from <stdint.h> (C99, C++11, and
 * most C89 compilers ship it too). A C89 compiler without it: define
 * VELTPLG_NO_STDINT_H before including this header, and the three types are
 * made here from the basic ones (the checks at the end reject a wrong
 * width). Visual C++ before 2010, which has no <stdint.h>, takes them too. */
#if defined(VELTPLG_NO_STDINT_H) || (defined(_MSC_VER) && _MSC_VER < 1600)
#  include <limits.h>
#  if INT_MAX == 2147483647
typedef int int32_t;
typedef unsigned int uint32_t;
#  else
typedef long int32_t;
typedef unsigned long uint32_t;
#  endif
#  if defined(_MSC_VER)
typedef __int64 int64_t;
#  elif ((LONG_MAX >> 31) >> 31) != 0
typedef long int64_t;
#  elif defined(__GNUC__)
__extension__ typedef long long int64_t;
#  else
#    error "VeltPlg.h: no 64-bit integer type known here; use a compiler with <stdint.h>"
#  endif
#else
#  include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  define VELTPLG_CALL __cdecl
#  if defined(VELTPLG_BUILDING)
#    define VELTPLG_EXPORT __declspec(dllexport)
#  else
#    define VELTPLG_EXPORT __declspec(dllimport)
#  endif
#else
#  define VELTPLG_CALL
#  if defined(VELTPLG_BUILDING)
#    define VELTPLG_EXPORT __attribute__((visibility("default")))
#  else
#    define VELTPLG_EXPORT
#  endif
#endif

/* GetSectionName: the section index lies outside the section-name snapshot. */
#define VELTPLG_SECTION_INDEX_OUT_OF_RANGE 1111
/* GetKeyName: the key index lies outside the section's keys, or the section
 * index names no section. */
#define VELTPLG_KEY_INDEX_OUT_OF_RANGE 1145
/* Size of the buffer GetSectionName and GetKeyName write into: they copy at
 * most VELTPLG_NAME_BUFFER_SIZE - 1 bytes of the name (cut at a character
 * boundary) and its NUL. */
#define VELTPLG_NAME_BUFFER_SIZE 260

/* The document behind a handle; opaque to the host. */
typedef struct VeltDocument VeltDocument;
typedef VeltDocument *VELTHANDLE;

/* The table. It is append-only: a later release may add slots after slot 15,
 * but an existing slot never moves, never goes away and never changes its
 * type or meaning, so a host built against this header works with every
 * later library of the same major version. (A host that calls a slot added
 * later needs a library at least as new as that slot.) The checks after the
 * struct pin the place of every slot at compile time. */
typedef struct PluginInterface {
    /* Slot 0. Opens lpPath into a new document and returns its handle.
     * A file that cannot be opened (missing, unreadable, a folder, too large
     * for a signed 32-bit size) still gives a handle, to a document without
     * sections; a FIFO or a device is not even opened, and the file is
     * opened without waiting, so Create never blocks on one swapped in.
     * Returns null when lpPath is null or memory runs out. Files are opened
     * close-on-exec: a child process the host starts meanwhile gets none.
     * Loading sends trace lines to the debug channel and reports a line
     * without "=" as a message (see Messages above: a box on Windows, a line
     * on stderr on Linux, or the descriptor VELTPLG_MESSAGE_FD names), and
     * so a backup that an interrupted save left beside the file (see
     * Release), naming it. */
    VELTHANDLE (VELTPLG_CALL *Create)(const char *lpPath);

    /* Slot 1. Sets the value of lpKey in section lpSec (both found ignoring
     * case; the stored key is compared trimmed). A missing key is appended
     * at the end of the section, a missing section at the end of the
     * document. Returns 1; 0 only when memory runs out. */
    int32_t (VELTPLG_CALL *WriteString)(VELTHANDLE handle, const char *lpSec,
                                        const char *lpKey, const char *lpValue);

    /* Slot 2. Copies the value of lpKey in section lpSec (found as in
     * WriteString) into lpBuf. On success all nBufLen bytes are cleared
     * first and 1 is returned; a value that does not fit is cut at a
     * character boundary to nBufLen - 1 bytes. nBufLen 0 writes nothing and
     * returns 0. Not found: 0, lpBuf untouched. */
    int32_t (VELTPLG_CALL *GetString)(VELTHANDLE handle, const char *lpSec,
                                      const char *lpKey, char *lpBuf,
                                      uint32_t nBufLen);

    /* Slot 3. Stores lpValue under a key equal to lpSec in section lpSec,
     * exactly as WriteString(handle, lpSec, lpSec, lpValue). lpUnused, the
     * argument after lpSec, is never read and need not be a valid pointer:
     * pass anything. Returns WriteString's result. */
    int32_t (VELTPLG_CALL *WriteSectionKey)(VELTHANDLE handle, const char *lpSec,
                                            const void *lpUnused,
                                            const char *lpValue);

    /* Slot 4. Copies "key=value" (both as stored) of the keyed item with
     * key index nKeyIndex in the first section whose name matches lpSec
     * (given name trimmed, ignoring case). Buffer rules as GetString. */
    int32_t (VELTPLG_CALL *GetKeyValueByIndex)(VELTHANDLE handle,
                                               const char *lpSec,
                                               int32_t nKeyIndex, char *lpBuf,
                                               uint32_t nBufLen);

    /* Slot 5. Replaces the value of key nKeyIndex of section nSecIndex.
     * Returns 1, or 0 when either index names nothing. */
    int32_t (VELTPLG_CALL *SetValueByIndex)(VELTHANDLE handle, int32_t nSecIndex,
                                            int32_t nKeyIndex,
                                            const char *lpValue);

    /* Slot 6. Copies the value of key nKeyIndex of section nSecIndex.
     * Buffer rules as GetString. */
    int32_t (VELTPLG_CALL *GetValueByIndex)(VELTHANDLE handle, int32_t nSecIndex,
                                            int32_t nKeyIndex, char *lpBuf,
                                            uint32_t nBufLen);

    /* Slot 7. The section index of the first section whose trimmed name is
     * exactly lpSec (case counts), or -1. */
    int32_t (VELTPLG_CALL *FindSectionIndex)(VELTHANDLE handle,
                                             const char *lpSec);

    /* Slot 8. Renders the document as text (CR LF line ends) into a new
     * buffer of exactly *pnLength bytes, without a terminating NUL.
     * *pnLength is written on every call: pass valid storage.
     * An empty text gives a valid non-null buffer and 0. A text of 4 GiB or
     * more, or an allocation failure, gives null and 0.
     * The buffer belongs to the host and outlives the document. Free it with
     *   Linux:   free(p)
     *   Windows: HeapFree(GetProcessHeap(), 0, p)
     * so a host built with any C runtime can release it. */
    char *(VELTPLG_CALL *SaveToBuffer)(VELTHANDLE handle, uint32_t *pnLength);

    /* Slot 9. The number of sections whose name is not empty, edits included. */
    int32_t (VELTPLG_CALL *GetSectionCount)(VELTHANDLE handle);

    /* Slot 10. The number of items with a non-empty key in section
     * nSecIndex; 0 when the index names no section. */
    int32_t (VELTPLG_CALL *GetKeyCount)(VELTHANDLE handle, int32_t nSecIndex);

    /* Slot 11. Copies the trimmed name that section nSecIndex had when the
     * file was loaded (sections added later are not listed). lpBuf must hold
     * VELTPLG_NAME_BUFFER_SIZE bytes; only the name and its NUL are written.
     * Returns 0, or VELTPLG_SECTION_INDEX_OUT_OF_RANGE (1111) with lpBuf
     * untouched. */
    int64_t (VELTPLG_CALL *GetSectionName)(VELTHANDLE handle, int32_t nSecIndex,
                                           char *lpBuf);

    /* Slot 12. Copies the trimmed key of key nKeyIndex of section nSecIndex.
     * lpBuf as in GetSectionName. Returns 0, or
     * VELTPLG_KEY_INDEX_OUT_OF_RANGE (1145) with lpBuf untouched, also when
     * nSecIndex names no section. */
    int64_t (VELTPLG_CALL *GetKeyName)(VELTHANDLE handle, int32_t nSecIndex,
                                       int32_t nKeyIndex, char *lpBuf);

    /* Slot 13. Ends the document. With bSave other than 0 it is first
     * written back to the file it was opened from (every line ends in
     * CR LF). A null handle does nothing. The handle is dead afterwards,
     * whatever the save achieved: a failed save loses the edits, never the
     * file. What a save guarantees (the one full statement of it; the
     * README and the library's sources point here):
     *   - It writes only the file the document read: the file found at the
     *     path when Create ran, and only while it is unchanged. The path is
     *     made absolute then, so a later change of working folder does not
     *     matter. For a file that did not exist, and on Linux for a path
     *     whose absolute form cannot be made or opened (a working folder
     *     deeper than PATH_MAX, or one that was removed), Create holds the
     *     folder itself open until Release (one descriptor) and the save
     *     goes to that folder: a folder swapped for a link later is not
     *     followed. A path that now leads to another file (a new device or
     *     inode; a new volume or file index on Windows), a file whose size,
     *     modification time or change time (Linux) changed since the load
     *     (another program wrote it, even one that put the modification
     *     time back), a file that appeared where none was (a symbolic link
     *     too, where nothing at all had the name at Create), or none where
     *     one was, is not written. On Linux, where the file had changed so
     *     shortly before the load that a change right after could leave
     *     all of that as it was (a coarse clock; a file system with
     *     whole-second times), the save also compares the file's bytes
     *     with those read (by a 64-bit hash taken at Create). This is
     *     checked again right before the file is replaced, and right
     *     before the first byte of an in-place write.
     *   - Usually the text goes to a new file in the file's folder, unnamed
     *     until just before the rename where the file system allows (so a
     *     crash leaves nothing behind), which is flushed to disk, given the
     *     file's owner (when the process may give it), permission bits and
     *     extended attributes (POSIX ACLs included), and renamed over the
     *     file. Any failure (a full disk, a quota, an I/O error, the file
     *     size limit) leaves the file byte for byte as it was.
     *     On Windows it is renamed over the file through its own handle
     *     (see the last point).
     *   - Where the new file cannot stay unnamed (on Linux, a process
     *     without root that cannot see /proc, or a file system without
     *     O_TMPFILE), it is named ".veltplg-" and 16 hex digits and locked
     *     (flock) while it lives. A crash leaves it behind; the next save
     *     in that folder that makes a named file removes those of the same
     *     user that no live save holds.
     *   - Set-user-ID and set-group-ID bits and security.capability, which
     *     the kernel takes from a file that is written, are given back
     *     after the last byte (Linux). A process that may not set them
     *     loses them, as any write of its own would: the set-ID bits need
     *     the file's owner (or CAP_FSETID), the capability CAP_SETFCAP.
     *     Extended attributes the process cannot read are not kept by the
     *     rename: trusted.* attributes are invisible to a process without
     *     CAP_SYS_ADMIN, and its save gives the new file none of them.
     *   - A symbolic link is followed: its file is replaced, the link stays.
     *     In a sticky folder anyone may write (such as /tmp), a link is
     *     followed only when it belongs to the process's user or the
     *     folder's owner; otherwise nothing is written.
     *   - A file with more than one hard link, a file whose owner or
     *     extended attributes the process cannot give a new file, a file in
     *     a folder the process may not create files in, and a file that is a
     *     mount point (one file bind-mounted into a container) are written in
     *     place instead, once the whole text has been made (Linux: in a new
     *     file beside it, or in memory where the folder takes none; Windows:
     *     in memory). First a backup of the old content is synced beside
     *     the file: ".NAME.INDEX.veltplg-old", INDEX the file's inode in
     *     16 hex digits (its file index on Windows; other digits when that
     *     name is taken; a name too long for that gives
     *     ".veltplg-INDEX.old"), with the file's owner, group, permission
     *     bits and ACL (the DACL on Windows) as far as the process may give
     *     them (never set-ID bits; with another owner or group than the
     *     file's, no bits for that group). Then the file is
     *     checked once more, room for the text is reserved, and the text is
     *     written over it; a failure after the first byte puts the old
     *     content back. The backup is removed once the new text, or the
     *     old one put back, is on disk. A crash or kill in between leaves
     *     the file as it was, the new text, or the new text followed by
     *     the rest of the old one, and the backup beside it: the next
     *     Create of the file by the same path reports it through the
     *     message channel (see Create), naming it. No save removes a backup
     *     it did not make. A full disk or a text beyond the file size limit found
     *     before the first byte is written leaves the file as it was.
     *     In a folder that takes no new file there is no backup: the file
     *     is written only after room for the whole text is reserved, but a
     *     crash or kill during that write can leave it holding the new
     *     text followed by the rest of the old one, and nothing reports it.
     *   - A file that the document did not read whole is never written: one
     *     that exists but could not be opened or read (a folder, no read
     *     permission, a size that could not be read or that exceeds
     *     2^31 - 1 bytes), one whose read ended short, and one holding a NUL
     *     byte (the data ends there, so e.g. a UTF-16 file is kept).
     *   - A file that did not exist is created (never over a file that
     *     appeared meanwhile). A file the process may not write, a file
     *     whose permission bits let nobody write it (read-only; this holds
     *     for root too), a folder or a device is never written.
     *   - On Windows the file written is the one an open handle of the path
     *     names, so a symbolic link is written through and stays a link.
     *     The new file (".veltplg-", 16 hex digits, ".tmp") is hidden and
     *     temporary while it lives and opened by no other writer; right
     *     before its rename it takes the file's hidden, system and
     *     not-indexed attributes, DACL and creation time. The rename is one
     *     step (with POSIX semantics where the system has them, so that the
     *     file may stay open to readers meanwhile): a reader finds the old
     *     file or the new one, never none. Saves of one file from several
     *     processes take turns from their last check to their rename (a
     *     named mutex per file), so a document loaded before another save
     *     landed is not written over it. A file another program holds open
     *     is waited for up to about 0.4 s; after that it is written in place
     *     where that program shares writing or only the rename is refused,
     *     and not at all where it lets nobody write it. A file with named
     *     streams, an encrypted file, one whose owner a new file would not
     *     have, and one whose DACL the process cannot read are written in
     *     place, their backup named with the file's index and given the
     *     file's DACL (this user's alone where it cannot be read). A crash
     *     leaves the new file behind; the next save of a file in that folder
     *     removes those nobody holds open. */
    void (VELTPLG_CALL *Release)(VELTHANDLE handle, int32_t bSave);

    /* Slot 14. Copies the value of the first item of section nSecIndex whose
     * key is exactly lpKey (case counts, nothing trimmed). Buffer rules as
     * GetString. */
    int32_t (VELTPLG_CALL *GetValue)(VELTHANDLE handle, int32_t nSecIndex,
                                     const char *lpKey, char *lpBuf,
                                     uint32_t nBufLen);

    /* Slot 15. Replaces the value of the first item of section nSecIndex
     * whose key is exactly lpKey and returns 1. Otherwise inserts the key
     * behind the last key/value item of the section and returns 0 (or
     * inserts nothing when the section has no key/value item, also 0).
     * 0 when the index names no section. */
    int32_t (VELTPLG_CALL *SetValue)(VELTHANDLE handle, int32_t nSecIndex,
                                     const char *lpKey, const char *lpValue);
} PluginInterface;

/* Compile-time checks of the layout, in the library and in every host that
 * includes this header; they cost nothing at run time. VELTPLG_CHECK fails
 * to compile when its condition is false: static_assert in C11 and C++11,
 * an array of -1 elements in C89, C99 and C++98. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#  define VELTPLG_CHECK(name, cond) static_assert(cond, "VeltPlg.h: " #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define VELTPLG_CHECK(name, cond) _Static_assert(cond, "VeltPlg.h: " #name)
#else
#  define VELTPLG_CHECK(name, cond) typedef char veltplg_check_##name[(cond) ? 1 : -1]
#endif

/* One slot: a plain function pointer (all of them have the same size). */
#define VELTPLG_SLOT_SIZE sizeof(void (VELTPLG_CALL *)(void))
#define VELTPLG_CHECK_SLOT(slot, n) \
    VELTPLG_CHECK(slot_##n##_##slot, offsetof(PluginInterface, slot) == (n) * VELTPLG_SLOT_SIZE)

VELTPLG_CHECK(int32_t_is_32_bits, sizeof(int32_t) == 4);
VELTPLG_CHECK(uint32_t_is_32_bits, sizeof(uint32_t) == 4);
VELTPLG_CHECK(int64_t_is_64_bits, sizeof(int64_t) == 8);
VELTPLG_CHECK(sixteen_slots, sizeof(PluginInterface) == 16 * VELTPLG_SLOT_SIZE);
VELTPLG_CHECK_SLOT(Create, 0);
VELTPLG_CHECK_SLOT(WriteString, 1);
VELTPLG_CHECK_SLOT(GetString, 2);
VELTPLG_CHECK_SLOT(WriteSectionKey, 3);
VELTPLG_CHECK_SLOT(GetKeyValueByIndex, 4);
VELTPLG_CHECK_SLOT(SetValueByIndex, 5);
VELTPLG_CHECK_SLOT(GetValueByIndex, 6);
VELTPLG_CHECK_SLOT(FindSectionIndex, 7);
VELTPLG_CHECK_SLOT(SaveToBuffer, 8);
VELTPLG_CHECK_SLOT(GetSectionCount, 9);
VELTPLG_CHECK_SLOT(GetKeyCount, 10);
VELTPLG_CHECK_SLOT(GetSectionName, 11);
VELTPLG_CHECK_SLOT(GetKeyName, 12);
VELTPLG_CHECK_SLOT(Release, 13);
VELTPLG_CHECK_SLOT(GetValue, 14);
VELTPLG_CHECK_SLOT(SetValue, 15);

/* The only export. Returns the same constant table on every call, from any
 * thread, for as long as the library is loaded. */
VELTPLG_EXPORT const PluginInterface *VELTPLG_CALL GetInterface(void);

/* The type of GetInterface, for dlsym / GetProcAddress. */
typedef const PluginInterface *(VELTPLG_CALL *PFN_GetInterface)(void);

#ifdef __cplusplus
}
#endif

#endif /* VELTPLG_H */
