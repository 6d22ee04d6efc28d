/* A minimal host: loads the plug-in, opens an INI file and prints the text
 * the library renders for it. Usage: print_ini PLUGIN FILE */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "VeltPlg.h"

int main(int argc, char **argv) {
    void *lib;
    PFN_GetInterface get;
    const PluginInterface *api;
    VELTHANDLE doc;
    uint32_t len = 0;
    char *text;

    if (argc != 3) {
        fprintf(stderr, "usage: %s PLUGIN FILE\n", argv[0]);
        return 2;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    *(void **)(&get) = dlsym(lib, "GetInterface");
    if (get == NULL) {
        fprintf(stderr, "no GetInterface in %s\n", argv[1]);
        return 1;
    }
    api = get();
    doc = api->Create(argv[2]);
    if (doc == NULL) return 1;
    printf("%d sections\n", (int)api->GetSectionCount(doc));
    text = api->SaveToBuffer(doc, &len);
    if (text != NULL) {
        fwrite(text, 1, len, stdout);
        free(text);
    }
    api->Release(doc, 0);
    dlclose(lib);
    return 0;
}
