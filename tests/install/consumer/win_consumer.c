/* A Windows host built against the unpacked zip, written the way its
 * README.txt says: the DLL loaded at run time from beside the .exe, the
 * slot-8 buffer freed with HeapFree. Prints the value of KEY in SECTION,
 * then the byte count of the rendered text.
 * Usage: win_consumer FILE SECTION KEY */
#include <windows.h>

#include <stdio.h>

#include "VeltPlg.h"

int main(int argc, char **argv) {
    HMODULE lib;
    PFN_GetInterface get;
    const PluginInterface *api;
    VELTHANDLE doc;
    char value[VELTPLG_NAME_BUFFER_SIZE];
    char *text;
    uint32_t length = 0;
    int32_t found;

    if (argc != 4) return 2;
    lib = LoadLibraryA("VeltPlg.dll");
    if (lib == NULL) {
        fprintf(stderr, "cannot load VeltPlg.dll (error %lu)\n", (unsigned long)GetLastError());
        return 4;
    }
    get = (PFN_GetInterface)(void (*)(void))GetProcAddress(lib, "GetInterface");
    if (get == NULL) return 4;
    api = get();
    doc = api->Create(argv[1]);
    if (doc == NULL) return 3;
    found = api->GetString(doc, argv[2], argv[3], value, sizeof value);
    text = api->SaveToBuffer(doc, &length);
    api->Release(doc, 0);
    if (text == NULL || !HeapFree(GetProcessHeap(), 0, text)) return 5;
    FreeLibrary(lib);
    if (!found) return 1;
    printf("%s %lu\n", value, (unsigned long)length);
    return 0;
}
