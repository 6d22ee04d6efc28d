// The slots: where C meets C++. Each takes the host's arguments (NUL-
// terminated texts, buffers with or without a length), guards them, calls
// the document, and turns its answer into the slot's result and the bytes
// it writes to the host. A null handle, text, buffer or count pointer gives
// the slot's failure result before anything is touched, and no exception
// leaves a slot.
#include "plugin/Slots.h"

#include <new>
#include <optional>
#include <string_view>

#include "document/Veltor.h"
#include "platform/HostBuffer.h"
#include "plugin/CopyOut.h"
#include "platform/LoadPath.h"

namespace velt::slots {
namespace {

// The results of the slots that answer yes or no.
constexpr int32_t SLOT_DONE = 1;
constexpr int32_t SLOT_FAILED = 0;
// FindSectionIndex: no such section.
constexpr int32_t NO_SECTION_INDEX = -1;
// GetSectionName and GetKeyName: the name was copied.
constexpr int64_t NAME_COPIED = 0;

Veltor *Doc(VELTHANDLE handle) { return reinterpret_cast<Veltor *>(handle); }

int32_t Result(bool bDone) { return bDone ? SLOT_DONE : SLOT_FAILED; }

// Runs body, giving failure if anything is thrown.
template <class R, class F>
R Guard(R failure, F &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// A value found by a read, copied into the host's buffer of nBufLen bytes.
int32_t CopyFound(const Veltor &doc, std::optional<std::string_view> found, char *lpBuf, uint32_t nBufLen) {
    if (!found) return SLOT_FAILED;
    return Result(copyout::CopyToBuffer(*found, lpBuf, nBufLen, doc.Rules()));
}

// A name found by a read, copied into the host's name buffer.
int64_t CopyFoundName(const Veltor &doc, std::optional<std::string_view> found, char *lpBuf, int64_t outOfRange) {
    if (!found) return outOfRange;
    copyout::CopyName(*found, lpBuf, doc.Rules());
    return NAME_COPIED;
}

}  // namespace

VELT_LOAD_PATH VELTHANDLE VELTPLG_CALL Create(const char *lpPath) {
    if (lpPath == nullptr) return nullptr;
    return Guard<VELTHANDLE>(nullptr, [&] { return reinterpret_cast<VELTHANDLE>(new Veltor(lpPath)); });
}

int32_t VELTPLG_CALL WriteString(VELTHANDLE handle, const char *lpSec, const char *lpKey,
                                 const char *lpValue) {
    if (!handle || !lpSec || !lpKey || !lpValue) return SLOT_FAILED;
    return Guard<int32_t>(SLOT_FAILED, [&] {
        Doc(handle)->WriteString(lpSec, lpKey, lpValue);
        return SLOT_DONE;
    });
}

int32_t VELTPLG_CALL GetString(VELTHANDLE handle, const char *lpSec, const char *lpKey,
                               char *lpBuf, uint32_t nBufLen) {
    if (!handle || !lpSec || !lpKey || !lpBuf) return SLOT_FAILED;
    return Guard<int32_t>(SLOT_FAILED, [&] {
        const Veltor &doc = *Doc(handle);
        return CopyFound(doc, doc.GetString(lpSec, lpKey), lpBuf, nBufLen);
    });
}

int32_t VELTPLG_CALL WriteSectionKey(VELTHANDLE handle, const char *lpSec, const void *,
                                     const char *lpValue) {
    // The middle argument is never read: the key is the section name.
    return WriteString(handle, lpSec, lpSec, lpValue);
}

int32_t VELTPLG_CALL GetKeyValueByIndex(VELTHANDLE handle, const char *lpSec, int32_t nKeyIndex,
                                        char *lpBuf, uint32_t nBufLen) {
    if (!handle || !lpSec || !lpBuf) return SLOT_FAILED;
    return Guard<int32_t>(SLOT_FAILED, [&] {
        const Veltor &doc = *Doc(handle);
        const std::optional<KeyValueView> found = doc.GetKeyValueByIndex(lpSec, nKeyIndex);
        if (!found) return SLOT_FAILED;
        return Result(copyout::CopyJoinedToBuffer(found->svKey, found->svValue, lpBuf, nBufLen, doc.Rules()));
    });
}

int32_t VELTPLG_CALL SetValueByIndex(VELTHANDLE handle, int32_t nSecIndex, int32_t nKeyIndex,
                                     const char *lpValue) {
    if (!handle || !lpValue) return SLOT_FAILED;
    return Guard<int32_t>(SLOT_FAILED,
                          [&] { return Result(Doc(handle)->SetValueByIndex(nSecIndex, nKeyIndex, lpValue)); });
}

int32_t VELTPLG_CALL GetValueByIndex(VELTHANDLE handle, int32_t nSecIndex, int32_t nKeyIndex,
                                     char *lpBuf, uint32_t nBufLen) {
    if (!handle || !lpBuf) return SLOT_FAILED;
    return Guard<int32_t>(SLOT_FAILED, [&] {
        const Veltor &doc = *Doc(handle);
        return CopyFound(doc, doc.GetValueByIndex(nSecIndex, nKeyIndex), lpBuf, nBufLen);
    });
}

int32_t VELTPLG_CALL FindSectionIndex(VELTHANDLE handle, const char *lpSec) {
    if (!handle || !lpSec) return NO_SECTION_INDEX;
    return Guard<int32_t>(NO_SECTION_INDEX,
                          [&] { return Doc(handle)->FindSectionIndex(lpSec).value_or(NO_SECTION_INDEX); });
}

char *VELTPLG_CALL SaveToBuffer(VELTHANDLE handle, uint32_t *pnLength) {
    if (pnLength == nullptr) return nullptr;
    *pnLength = 0;
    if (!handle) return nullptr;
    return Guard<char *>(nullptr, [&]() -> char * {
        // The host frees the buffer with the platform's release for it.
        const std::optional<SavedText> saved = Doc(handle)->SaveToBuffer(platform::AllocHostBuffer);
        if (!saved) return nullptr;
        *pnLength = saved->nLength;
        return saved->pBuf;
    });
}

VELT_LOAD_PATH int32_t VELTPLG_CALL GetSectionCount(VELTHANDLE handle) {
    if (!handle) return 0;
    return Guard<int32_t>(0, [&] { return static_cast<int32_t>(Doc(handle)->GetSectionCount()); });
}

int32_t VELTPLG_CALL GetKeyCount(VELTHANDLE handle, int32_t nSecIndex) {
    if (!handle) return 0;
    return Guard<int32_t>(0, [&] { return static_cast<int32_t>(Doc(handle)->GetKeyCount(nSecIndex)); });
}

int64_t VELTPLG_CALL GetSectionName(VELTHANDLE handle, int32_t nSecIndex, char *lpBuf) {
    if (!handle || !lpBuf) return VELTPLG_SECTION_INDEX_OUT_OF_RANGE;
    return Guard<int64_t>(VELTPLG_SECTION_INDEX_OUT_OF_RANGE, [&] {
        const Veltor &doc = *Doc(handle);
        return CopyFoundName(doc, doc.GetSectionName(nSecIndex), lpBuf, VELTPLG_SECTION_INDEX_OUT_OF_RANGE);
    });
}

int64_t VELTPLG_CALL GetKeyName(VELTHANDLE handle, int32_t nSecIndex, int32_t nKeyIndex,
                                char *lpBuf) {
    if (!handle || !lpBuf) return VELTPLG_KEY_INDEX_OUT_OF_RANGE;
    return Guard<int64_t>(VELTPLG_KEY_INDEX_OUT_OF_RANGE, [&] {
        const Veltor &doc = *Doc(handle);
        return CopyFoundName(doc, doc.GetKeyName(nSecIndex, nKeyIndex), lpBuf, VELTPLG_KEY_INDEX_OUT_OF_RANGE);
    });
}

VELT_LOAD_PATH void VELTPLG_CALL Release(VELTHANDLE handle, int32_t bSave) {
    if (handle == nullptr) return;
    Veltor *doc = Doc(handle);
    if (bSave != 0) {
        // To the document's own file; the document is destroyed whatever
        // the save achieved.
        Guard<bool>(false, [&] { return doc->Save(); });
    }
    delete doc;
}

int32_t VELTPLG_CALL GetValue(VELTHANDLE handle, int32_t nSecIndex, const char *lpKey,
                              char *lpBuf, uint32_t nBufLen) {
    if (!handle || !lpKey || !lpBuf) return SLOT_FAILED;
    return Guard<int32_t>(SLOT_FAILED, [&] {
        const Veltor &doc = *Doc(handle);
        return CopyFound(doc, doc.GetValue(nSecIndex, lpKey), lpBuf, nBufLen);
    });
}

int32_t VELTPLG_CALL SetValue(VELTHANDLE handle, int32_t nSecIndex, const char *lpKey,
                              const char *lpValue) {
    if (!handle || !lpKey || !lpValue) return SLOT_FAILED;
    return Guard<int32_t>(SLOT_FAILED, [&] { return Result(Doc(handle)->SetValue(nSecIndex, lpKey, lpValue)); });
}

}  // namespace velt::slots
