/* The fresh-process measurement from a C host: a program that has neither
 * libstdc++ nor any C++ code of its own loaded, so the plug-in's C++ runtime
 * is new to the process (bench/fresh.py runs it for the "c-" modes).
 *
 *   load_c MODE FILE
 *
 *   c-veltplg         the plug-in loaded (untimed), then Create, GetSectionCount
 *                     and Release(h, 0) timed
 *   c-veltplg-dlopen  dlopen, GetInterface, Create, GetSectionCount, Release and
 *                     dlclose timed together: the whole cost to a host that loads
 *                     the plug-in to read one file
 *   c-veltplg-lazy    c-veltplg with the plug-in loaded RTLD_LAZY, as some hosts
 *                     do: functions the plug-in calls are bound at their first call
 *   c-inih            the plug-in loaded (untimed), then ini_parse with a handler
 *                     that keeps nothing
 *   c-none            the plug-in loaded, nothing timed: the memory baseline
 *   c-veltplg-index   Create (untimed), then every key of every section read
 *                     once by index and once by name, as load_once's
 *                     veltplg-index does: the memory with every index built
 *
 * The plug-in is VELTPLG_PLUGIN when set, else the one the build made. Prints
 * "ns=N faults=F" as load_once does. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <ini.h>

#include "VeltPlg.h"
#include "read_everything.h"

static long MinorFaults(void) {
    struct rusage ru;
    memset(&ru, 0, sizeof ru);
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

static long long Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int NoOp(void *user, const char *section, const char *name, const char *value) {
    (void)user;
    (void)section;
    (void)name;
    (void)value;
    return 1;
}

static void *Load(const char *path, int binding, const PluginInterface **api) {
    PFN_GetInterface get;
    void *lib = dlopen(path, binding | RTLD_LOCAL);
    if (lib == NULL) return NULL;
    *(void **)(&get) = dlsym(lib, "GetInterface");
    *api = get != NULL ? get() : NULL;
    if (*api == NULL) {
        dlclose(lib);
        return NULL;
    }
    return lib;
}

static int OneDocument(const PluginInterface *api, const char *file) {
    VELTHANDLE h = api->Create(file);
    int ok = h != NULL && api->GetSectionCount(h) >= 0;
    api->Release(h, 0);
    return ok;
}

int main(int argc, char **argv) {
    const char *env = getenv("VELTPLG_PLUGIN");
    const char *plugin = env != NULL && *env != '\0' ? env : VELTPLG_PLUGIN_PATH;
    const PluginInterface *api = NULL;
    VELTHANDLE indexed = NULL;
    void *lib = NULL;
    const char *mode, *file;
    long faults;
    long long start, stop;
    int ok = 1;

    if (argc != 3) {
        fprintf(stderr, "usage: %s c-veltplg|c-veltplg-dlopen|c-veltplg-lazy|c-inih|c-none|c-veltplg-index FILE\n",
                argv[0]);
        return 2;
    }
    mode = argv[1];
    file = argv[2];
    if (strcmp(mode, "c-veltplg-dlopen") != 0 &&
        (lib = Load(plugin, strcmp(mode, "c-veltplg-lazy") == 0 ? RTLD_LAZY : RTLD_NOW, &api)) == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", plugin, dlerror());
        return 1;
    }
    /* The index mode reads a document that was loaded untimed. */
    if (strcmp(mode, "c-veltplg-index") == 0) indexed = api->Create(file);
    (void)Now(); /* the first call of the clock maps its page: not the load's */
    faults = MinorFaults();
    start = Now();
    if (strcmp(mode, "c-veltplg-index") == 0) {
        ok = indexed != NULL && ReadEverything(api, indexed);
    } else if (strcmp(mode, "c-veltplg") == 0 || strcmp(mode, "c-veltplg-lazy") == 0) {
        ok = OneDocument(api, file);
    } else if (strcmp(mode, "c-veltplg-dlopen") == 0) {
        lib = Load(plugin, RTLD_NOW, &api);
        ok = lib != NULL && OneDocument(api, file);
        if (lib != NULL) dlclose(lib);
        lib = NULL;
    } else if (strcmp(mode, "c-inih") == 0) {
        ok = ini_parse(file, NoOp, NULL) >= 0;
    } else if (strcmp(mode, "c-none") != 0) {
        fprintf(stderr, "unknown mode %s\n", mode);
        return 2;
    }
    stop = Now();
    faults = MinorFaults() - faults;
    if (indexed != NULL) api->Release(indexed, 0);
    if (!ok) {
        fprintf(stderr, "%s failed on %s\n", mode, file);
        return 1;
    }
    printf("ns=%lld faults=%ld\n", stop - start, faults);
    if (lib != NULL) dlclose(lib);
    return 0;
}
