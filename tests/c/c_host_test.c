/* A host written in C89 against the public header alone: it loads the
 * plug-in, drives every slot once on a file it writes itself, and exits
 * non-zero on the first wrong result. Usage: c_host_test PLUGIN */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "VeltPlg.h"

/* Counts failed checks across the whole run; main turns any non-zero count into exit code 1. */
static int failures = 0;

/* A failure is recorded and the run goes on, so a pointer that later lines dereference needs its
   own test, as get and rendered have. */
static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(int argc, char **argv) {
    const char *path = "c_host_test.ini";
    const char *text = "top=0\r\n[Net]\r\nHost = a ; main\r\nPort=80\r\n";
    PFN_GetInterface get;
    const PluginInterface *api;
    VELTHANDLE doc;
    char buf[VELTPLG_NAME_BUFFER_SIZE];
    char *rendered;
    /* Starts at a wrong length, so the later comparison passes only if SaveToBuffer stores the
       real one. */
    uint32_t len = 12345;
    FILE *f;
#ifdef _WIN32
    HMODULE lib;
#else
    void *lib;
#endif

    if (argc != 2) {
        fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
        return 2;
    }
#ifdef _WIN32
    lib = LoadLibraryA(argv[1]);
    if (lib == NULL) return 1;
    /* Through void (*)(void), the generic function type, as FARPROC has no prototype. */
    get = (PFN_GetInterface)(void (*)(void))GetProcAddress(lib, "GetInterface");
#else
    lib = dlopen(argv[1], RTLD_NOW);
    if (lib == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    *(void **)(&get) = dlsym(lib, "GetInterface");
#endif
    check(get != NULL, "GetInterface is exported");
    if (get == NULL) return 1;
    api = get();
    check(api == get(), "the table has one address");

    /* Binary mode keeps each CR LF as written; text mode on Windows would turn it into CR CR LF. */
    f = fopen(path, "wb");
    if (f == NULL) return 1;
    fputs(text, f);
    fclose(f);

    doc = api->Create(path);
    check(doc != NULL, "Create");
    /* The top=0 line stands before any header and is not counted, so Net is section 0. */
    check(api->GetSectionCount(doc) == 1, "GetSectionCount");
    check(api->FindSectionIndex(doc, "Net") == 0, "FindSectionIndex");
    check(api->GetKeyCount(doc, 0) == 2, "GetKeyCount");
    /* Names match whatever their case. Of "Host = a ; main" the blank after "=" and the comment
       are dropped, but the blank before ";" stays, giving "a ". */
    check(api->GetString(doc, "net", "HOST", buf, sizeof buf) == 1 && strcmp(buf, "a ") == 0, "GetString");
    check(api->GetKeyValueByIndex(doc, "Net", 1, buf, sizeof buf) == 1 && strcmp(buf, "Port=80") == 0,
          "GetKeyValueByIndex");
    check(api->GetValueByIndex(doc, 0, 1, buf, sizeof buf) == 1 && strcmp(buf, "80") == 0, "GetValueByIndex");
    check(api->GetValue(doc, 0, "Port", buf, sizeof buf) == 1 && strcmp(buf, "80") == 0, "GetValue");
    /* The two name slots return 0 for success, where the value slots return 1. */
    check(api->GetSectionName(doc, 0, buf) == 0 && strcmp(buf, "Net") == 0, "GetSectionName");
    check(api->GetSectionName(doc, 1, buf) == VELTPLG_SECTION_INDEX_OUT_OF_RANGE, "GetSectionName 1111");
    check(api->GetKeyName(doc, 0, 0, buf) == 0 && strcmp(buf, "Host") == 0, "GetKeyName");
    check(api->GetKeyName(doc, 0, 2, buf) == VELTPLG_KEY_INDEX_OUT_OF_RANGE, "GetKeyName 1145");
    check(api->WriteString(doc, "Net", "Port", "81") == 1, "WriteString");
    /* Creates the section and stores the value under a key of the same name, Extra=v. */
    check(api->WriteSectionKey(doc, "Extra", (const void *)1, "v") == 1, "WriteSectionKey");
    check(api->SetValueByIndex(doc, 0, 0, "b") == 1, "SetValueByIndex");
    check(api->SetValue(doc, 0, "Port", "82") == 1, "SetValue");
    rendered = api->SaveToBuffer(doc, &len);
    check(rendered != NULL, "SaveToBuffer");
    if (rendered != NULL) {
        /* The new Host value replaces the blanks around the old one but keeps the comment; Port
           shows only its last value, 82. */
        const char *want = "top=0\r\n[Net]\r\nHost=b; main\r\nPort=82\r\n[Extra]\r\nExtra=v\r\n";
        check(len == strlen(want) && memcmp(rendered, want, len) == 0, "rendered text");
#ifdef _WIN32
        /* The caller owns the rendered buffer and must free it with the platform's matching
           allocator. */
        HeapFree(GetProcessHeap(), 0, rendered);
#else
        free(rendered);
#endif
    }
    /* Saves the edits to the file, which the second Create reads back. */
    api->Release(doc, 1);
    api->Release(NULL, 1);

    doc = api->Create(path);
    check(api->GetString(doc, "Extra", "Extra", buf, sizeof buf) == 1 && strcmp(buf, "v") == 0, "saved");
    api->Release(doc, 0);
    remove(path);

    /* The whole program counts as one test, however many checks failed. */
    printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
