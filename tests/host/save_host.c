/* A host in a process of its own, for the tests that stop, kill or trace a
 * save from outside (strace's fault injection): loads the plug-in, opens
 * FILE, sets KEY of SECTION to VALUE and releases the document with its save
 * flag. Exit status 0 when every call went through; whether the file was
 * written is for the test to look at.
 *
 *   save_host PLUGIN FILE SECTION KEY VALUE
 */
#include <dlfcn.h>
#include <stdio.h>

#include "VeltPlg.h"

int main(int argc, char **argv) {
    void *lib;
    PFN_GetInterface get;
    const PluginInterface *api;
    VELTHANDLE doc;
    if (argc != 6) {
        fprintf(stderr, "usage: save_host PLUGIN FILE SECTION KEY VALUE\n");
        return 2;
    }
    lib = dlopen(argv[1], RTLD_NOW);
    if (lib == NULL) {
        fprintf(stderr, "save_host: %s\n", dlerror());
        return 3;
    }
    *(void **)&get = dlsym(lib, "GetInterface");
    api = get != NULL ? get() : NULL;
    doc = api != NULL ? api->Create(argv[2]) : NULL;
    if (doc == NULL) return 4;
    if (api->WriteString(doc, argv[3], argv[4], argv[5]) != 1) return 5;
    api->Release(doc, 1);
    return 0;
}
