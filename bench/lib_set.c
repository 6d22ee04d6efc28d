/* The library's own set and save, for comparing velt set with: Create,
 * WriteString, Release with save, nothing else, in a C host (no C++ runtime
 * of its own to load).
 *
 *   lib_set LIB FILE SECTION KEY VALUE      exit 0 when the save landed
 */
#include <dlfcn.h>
#include <stdio.h>

#include "VeltPlg.h"

int main(int argc, char **argv) {
    void *lib;
    PFN_GetInterface get;
    const PluginInterface *api;
    VELTHANDLE handle;
    if (argc != 6) {
        fprintf(stderr, "usage: %s LIB FILE SECTION KEY VALUE\n", argv[0]);
        return 2;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 4;
    }
    *(void **)&get = dlsym(lib, "GetInterface");
    api = get != NULL ? get() : NULL;
    handle = api != NULL ? api->Create(argv[2]) : NULL;
    if (handle == NULL || api->WriteString(handle, argv[3], argv[4], argv[5]) == 0) return 5;
    api->Release(handle, 1);
    return 0;
}
