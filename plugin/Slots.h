// The sixteen slot functions: each guards the host's arguments, calls the
// document, copies what it found into the host's buffer and gives the
// slot's result; an exception becomes the slot's failure result, so that
// nothing crosses the table.
#pragma once

#include "VeltPlg.h"

namespace velt::slots {

VELTHANDLE VELTPLG_CALL Create(const char *lpPath);
int32_t VELTPLG_CALL WriteString(VELTHANDLE handle, const char *lpSec, const char *lpKey,
                                 const char *lpValue);
int32_t VELTPLG_CALL GetString(VELTHANDLE handle, const char *lpSec, const char *lpKey,
                               char *lpBuf, uint32_t nBufLen);
int32_t VELTPLG_CALL WriteSectionKey(VELTHANDLE handle, const char *lpSec, const void *lpUnused,
                                     const char *lpValue);
int32_t VELTPLG_CALL GetKeyValueByIndex(VELTHANDLE handle, const char *lpSec, int32_t nKeyIndex,
                                        char *lpBuf, uint32_t nBufLen);
int32_t VELTPLG_CALL SetValueByIndex(VELTHANDLE handle, int32_t nSecIndex, int32_t nKeyIndex,
                                     const char *lpValue);
int32_t VELTPLG_CALL GetValueByIndex(VELTHANDLE handle, int32_t nSecIndex, int32_t nKeyIndex,
                                     char *lpBuf, uint32_t nBufLen);
int32_t VELTPLG_CALL FindSectionIndex(VELTHANDLE handle, const char *lpSec);
char *VELTPLG_CALL SaveToBuffer(VELTHANDLE handle, uint32_t *pnLength);
int32_t VELTPLG_CALL GetSectionCount(VELTHANDLE handle);
int32_t VELTPLG_CALL GetKeyCount(VELTHANDLE handle, int32_t nSecIndex);
int64_t VELTPLG_CALL GetSectionName(VELTHANDLE handle, int32_t nSecIndex, char *lpBuf);
int64_t VELTPLG_CALL GetKeyName(VELTHANDLE handle, int32_t nSecIndex, int32_t nKeyIndex,
                                char *lpBuf);
void VELTPLG_CALL Release(VELTHANDLE handle, int32_t bSave);
int32_t VELTPLG_CALL GetValue(VELTHANDLE handle, int32_t nSecIndex, const char *lpKey,
                              char *lpBuf, uint32_t nBufLen);
int32_t VELTPLG_CALL SetValue(VELTHANDLE handle, int32_t nSecIndex, const char *lpKey,
                              const char *lpValue);

}  // namespace velt::slots
