/* Every section name and key of a document listed by index and read once by
 * name: what builds every index of the lookups and listings, for the
 * memory figures with the index included. C, so that load_c uses it too.
 * Returns 1 when every listing call found what the counts said. */
#ifndef VELTPLG_BENCH_READ_EVERYTHING_H
#define VELTPLG_BENCH_READ_EVERYTHING_H

#include "VeltPlg.h"

static int ReadEverything(const PluginInterface *api, VELTHANDLE h) {
    char sec[VELTPLG_NAME_BUFFER_SIZE], key[VELTPLG_NAME_BUFFER_SIZE], value[64];
    const int32_t sections = api->GetSectionCount(h);
    int32_t s, k;
    for (s = 0; s < sections; ++s) {
        int32_t keys;
        if (api->GetSectionName(h, s, sec) != 0) return 0;
        keys = api->GetKeyCount(h, s);
        for (k = 0; k < keys; ++k) {
            if (api->GetKeyName(h, s, k, key) != 0) return 0;
            api->GetString(h, sec, key, value, sizeof value);
        }
    }
    return 1;
}

#endif
