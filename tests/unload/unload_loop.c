/* A host that loads the plug-in for each file it reads and unloads it again:
 * 1,000 cycles of dlopen, GetInterface, Create, an edit, SaveToBuffer,
 * Release and dlclose must not make the process grow. Each unload used to
 * lose the C++ runtime's exception pool (71 KiB, 71 MB over the loop); the
 * bound below is a small fraction of one such pool a cycle.
 * Usage: unload_loop PLUGIN FILE */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "VeltPlg.h"

enum { WARM_UP = 10, CYCLES = 1000 };
/* Bytes the process may gain over the measured cycles. */
static const long long BOUND = 256 * 1024;

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
/* The bytes the C heap hands out now: exact, and blind to pages the kernel
 * has not mapped in yet (a lost pool barely touches its pages, so the
 * resident size hides most of it). */
static long long HeapInUse(void) {
    struct mallinfo2 m = mallinfo2();
    return (long long)m.uordblks + (long long)m.hblkhd;
}
#define HEAP_NAME "heap in use"
#else
static long long HeapInUse(void) { return -1; }
#define HEAP_NAME "heap in use (not known here)"
#endif

static long long ResidentBytes(void) {
    char line[256];
    long long kb = -1;
    FILE *f = fopen("/proc/self/status", "r");
    if (f == NULL) return -1;
    while (fgets(line, sizeof line, f) != NULL)
        if (strncmp(line, "VmRSS:", 6) == 0) kb = atoll(line + 6);
    fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

/* One host's use of the library, from load to unload; 0 on success. */
static int Cycle(const char *plugin, const char *file) {
    PFN_GetInterface get;
    const PluginInterface *api;
    VELTHANDLE doc;
    char buf[64];
    char *text;
    uint32_t len = 0;
    int ok;
    void *lib = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    *(void **)(&get) = dlsym(lib, "GetInterface");
    ok = get != NULL;
    if (ok) {
        api = get();
        doc = api->Create(file);
        ok = doc != NULL && api->GetString(doc, "Net", "Port", buf, sizeof buf) == 1 &&
             strcmp(buf, "80") == 0 && api->WriteString(doc, "Net", "Host", "b") == 1;
        text = ok ? api->SaveToBuffer(doc, &len) : NULL;
        ok = ok && text != NULL && len > 0;
        free(text);
        api->Release(doc, 0);
    }
    if (dlclose(lib) != 0) {
        fprintf(stderr, "dlclose: %s\n", dlerror());
        return 1;
    }
    if (!ok) fprintf(stderr, "the table gave a wrong result\n");
    return !ok;
}

int main(int argc, char **argv) {
    long long heap0, rss0, heap1, rss1;
    int i;
    FILE *f;
    if (argc != 3) {
        fprintf(stderr, "usage: %s PLUGIN FILE\n", argv[0]);
        return 2;
    }
    f = fopen(argv[2], "wb");
    if (f == NULL || fputs("[Net]\r\nHost=a\r\nPort=80\r\n", f) < 0 || fclose(f) != 0) {
        perror(argv[2]);
        return 2;
    }
    /* The loader's and the C library's own first-use allocations settle first. */
    for (i = 0; i < WARM_UP; ++i)
        if (Cycle(argv[1], argv[2]) != 0) return 1;
    heap0 = HeapInUse();
    rss0 = ResidentBytes();
    for (i = 0; i < CYCLES; ++i)
        if (Cycle(argv[1], argv[2]) != 0) return 1;
    heap1 = HeapInUse();
    rss1 = ResidentBytes();
    remove(argv[2]);

    printf("%d load/unload cycles: " HEAP_NAME " %+lld bytes, resident %+lld bytes (bound %lld)\n", CYCLES,
           heap1 - heap0, rss1 - rss0, BOUND);
    if (heap0 >= 0 ? heap1 - heap0 > BOUND : rss1 - rss0 > 4 * BOUND) {
        fprintf(stderr, "FAILED: the process grew with each load and unload of the plug-in\n");
        return 1;
    }
    return 0;
}
