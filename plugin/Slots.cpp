#include "plugin/Slots.h"

#include <new>

#include "document/Veltor.h"

namespace velt::slots {
namespace {

Veltor *Doc(VELTHANDLE handle) { return reinterpret_cast<Veltor *>(handle); }

// A null handle, text, buffer or count pointer gives the slot's failure
// result before anything is touched.

// Runs body, giving failure if anything is thrown.
template <class R, class F>
R Guard(R failure, F &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace

VELTHANDLE VELTPLG_CALL Create(const char *lpPath) {
    if (lpPath == nullptr) return nullptr;
    return Guard<VELTHANDLE>(nullptr, [&] { return reinterpret_cast<VELTHANDLE>(new Veltor(lpPath)); });
}

int32_t VELTPLG_CALL WriteString(VELTHANDLE handle, const char *lpSec, const char *lpKey,
                                 const char *lpValue) {
    if (!handle || !lpSec || !lpKey || !lpValue) return 0;
    return Guard<int32_t>(0, [&] { return Doc(handle)->WriteString(lpSec, lpKey, lpValue); });
}

int32_t VELTPLG_CALL GetString(VELTHANDLE handle, const char *lpSec, const char *lpKey,
                               char *lpBuf, uint32_t nBufLen) {
    if (!handle || !lpSec || !lpKey || !lpBuf) return 0;
    return Guard<int32_t>(0, [&] { return Doc(handle)->GetString(lpSec, lpKey, lpBuf, nBufLen); });
}

int32_t VELTPLG_CALL WriteSectionKey(VELTHANDLE handle, const char *lpSec, const void *,
                                     const char *lpValue) {
    // The middle argument is never read: the key is the section name.
    return WriteString(handle, lpSec, lpSec, lpValue);
}

int32_t VELTPLG_CALL GetKeyValueByIndex(VELTHANDLE handle, const char *lpSec, int32_t nKeyIndex,
                                        char *lpBuf, uint32_t nBufLen) {
    if (!handle || !lpSec || !lpBuf) return 0;
    return Guard<int32_t>(0, [&] { return Doc(handle)->GetKeyValueByIndex(lpSec, nKeyIndex, lpBuf, nBufLen); });
}

int32_t VELTPLG_CALL SetValueByIndex(VELTHANDLE handle, int32_t nSecIndex, int32_t nKeyIndex,
                                     const char *lpValue) {
    if (!handle || !lpValue) return 0;
    return Guard<int32_t>(0, [&] { return Doc(handle)->SetValueByIndex(nSecIndex, nKeyIndex, lpValue); });
}

int32_t VELTPLG_CALL GetValueByIndex(VELTHANDLE handle, int32_t nSecIndex, int32_t nKeyIndex,
                                     char *lpBuf, uint32_t nBufLen) {
    if (!handle || !lpBuf) return 0;
    return Guard<int32_t>(0, [&] { return Doc(handle)->GetValueByIndex(nSecIndex, nKeyIndex, lpBuf, nBufLen); });
}

int32_t VELTPLG_CALL FindSectionIndex(VELTHANDLE handle, const char *lpSec) {
    if (!handle || !lpSec) return -1;
    return Guard<int32_t>(-1, [&] { return Doc(handle)->FindSectionIndex(lpSec); });
}

char *VELTPLG_CALL SaveToBuffer(VELTHANDLE handle, uint32_t *pnLength) {
    if (pnLength == nullptr) return nullptr;
    *pnLength = 0;
    if (!handle) return nullptr;
    return Guard<char *>(nullptr, [&] { return Doc(handle)->SaveToBuffer(pnLength); });
}

int32_t VELTPLG_CALL GetSectionCount(VELTHANDLE handle) {
    if (!handle) return 0;
    return Guard<int32_t>(0, [&] { return Doc(handle)->GetSectionCount(); });
}

int32_t VELTPLG_CALL GetKeyCount(VELTHANDLE handle, int32_t nSecIndex) {
    if (!handle) return 0;
    return Guard<int32_t>(0, [&] { return Doc(handle)->GetKeyCount(nSecIndex); });
}

int64_t VELTPLG_CALL GetSectionName(VELTHANDLE handle, int32_t nSecIndex, char *lpBuf) {
    if (!handle || !lpBuf) return VELTPLG_SECTION_INDEX_OUT_OF_RANGE;
    return Guard<int64_t>(VELTPLG_SECTION_INDEX_OUT_OF_RANGE,
                          [&] { return Doc(handle)->GetSectionName(nSecIndex, lpBuf); });
}

int64_t VELTPLG_CALL GetKeyName(VELTHANDLE handle, int32_t nSecIndex, int32_t nKeyIndex,
                                char *lpBuf) {
    if (!handle || !lpBuf) return VELTPLG_KEY_INDEX_OUT_OF_RANGE;
    return Guard<int64_t>(VELTPLG_KEY_INDEX_OUT_OF_RANGE,
                          [&] { return Doc(handle)->GetKeyName(nSecIndex, nKeyIndex, lpBuf); });
}

void VELTPLG_CALL Release(VELTHANDLE handle, int32_t bSave) {
    if (handle == nullptr) return;
    Veltor *doc = Doc(handle);
    if (bSave != 0) {
        // The document is destroyed whatever the save achieved.
        Guard<bool>(false, [&] { return doc->Save(""); });
    }
    delete doc;
}

int32_t VELTPLG_CALL GetValue(VELTHANDLE handle, int32_t nSecIndex, const char *lpKey,
                              char *lpBuf, uint32_t nBufLen) {
    if (!handle || !lpKey || !lpBuf) return 0;
    return Guard<int32_t>(0, [&] { return Doc(handle)->GetValue(nSecIndex, lpKey, lpBuf, nBufLen); });
}

int32_t VELTPLG_CALL SetValue(VELTHANDLE handle, int32_t nSecIndex, const char *lpKey,
                              const char *lpValue) {
    if (!handle || !lpKey || !lpValue) return 0;
    return Guard<int32_t>(0, [&] { return Doc(handle)->SetValue(nSecIndex, lpKey, lpValue); });
}

}  // namespace velt::slots
