// The library's only export.
#include "platform/LoadPath.h"
#include "plugin/Slots.h"

namespace {

// Filled once, at compile time, and never written: any number of threads
// may call GetInterface at once.
constexpr PluginInterface TABLE = {
    /*  0 */ velt::slots::Create,
    /*  1 */ velt::slots::WriteString,
    /*  2 */ velt::slots::GetString,
    /*  3 */ velt::slots::WriteSectionKey,
    /*  4 */ velt::slots::GetKeyValueByIndex,
    /*  5 */ velt::slots::SetValueByIndex,
    /*  6 */ velt::slots::GetValueByIndex,
    /*  7 */ velt::slots::FindSectionIndex,
    /*  8 */ velt::slots::SaveToBuffer,
    /*  9 */ velt::slots::GetSectionCount,
    /* 10 */ velt::slots::GetKeyCount,
    /* 11 */ velt::slots::GetSectionName,
    /* 12 */ velt::slots::GetKeyName,
    /* 13 */ velt::slots::Release,
    /* 14 */ velt::slots::GetValue,
    /* 15 */ velt::slots::SetValue,
};

}  // namespace

extern "C" VELT_LOAD_PATH_END VELTPLG_EXPORT const PluginInterface *VELTPLG_CALL GetInterface(void) {
    return &TABLE;
}
