/* A host built against an installed VeltPlg: it loads the plug-in named by
 * its build (VELTPLG_PLUGIN_FILE) and prints the value of KEY in SECTION.
 * Usage: consumer FILE SECTION KEY */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <VeltPlg.h>

int main(int argc, char **argv) {
    void *lib;
    PFN_GetInterface get;
    const PluginInterface *api;
    VELTHANDLE doc;
    char value[VELTPLG_NAME_BUFFER_SIZE];
    int32_t found;

    if (argc != 4) return 2;
    lib = dlopen(VELTPLG_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", VELTPLG_PLUGIN_FILE, dlerror());
        return 4;
    }
    *(void **)(&get) = dlsym(lib, "GetInterface");
    if (get == NULL) return 4;
    api = get();
    doc = api->Create(argv[1]);
    if (doc == NULL) return 3;
    found = api->GetString(doc, argv[2], argv[3], value, sizeof value);
    api->Release(doc, 0);
    dlclose(lib);
    if (!found) return 1;
    printf("%s\n", value);
    return 0;
}
