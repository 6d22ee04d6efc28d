/* Reads the version resource of each FILE the way Explorer's Details tab
 * does (GetFileVersionInfo, VerQueryValue) and fails unless the fixed
 * FILEVERSION and PRODUCTVERSION and the FileVersion and ProductVersion
 * strings all equal VERSION.
 * Usage: file_version VERSION FILE... */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Compares versions as text: Check pulls four values out of one file's resource and passes each to
   Agree, which prints it even when it matches. Results are combined with &= rather than &&, so one
   mismatch does not hide the later ones, and main covers every file before it returns. */
static int Agree(const char *file, const char *what, const char *got, const char *want) {
    printf("%s %s: %s\n", file, what, got);
    if (strcmp(got, want) == 0) return 1;
    fprintf(stderr, "FAILED: %s %s is '%s', wanted '%s'\n", file, what, got, want);
    return 0;
}

static int Check(const char *file, const char *want) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    void *data;
    VS_FIXEDFILEINFO *fixed = NULL;
    struct Translation { WORD wLanguage, wCodePage; } *tr = NULL;
    UINT len = 0;
    char text[64], path[128];
    const char *names[2] = {"FileVersion", "ProductVersion"};
    int ok = 1, i;

    if (size == 0) {
        fprintf(stderr, "FAILED: %s has no version resource (error %lu)\n", file,
                (unsigned long)GetLastError());
        return 0;
    }
    /* fixed, tr and the strings found later point into this block, so it is freed only after the
       last comparison. */
    data = malloc(size);
    if (data == NULL || !GetFileVersionInfoA(file, 0, size, data) ||
        !VerQueryValueA(data, "\\", (void **)&fixed, &len) || len < sizeof *fixed ||
        !VerQueryValueA(data, "\\VarFileInfo\\Translation", (void **)&tr, &len) ||
        len < sizeof *tr) {
        fprintf(stderr, "FAILED: %s: unreadable version resource\n", file);
        free(data);
        return 0;
    }
    snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
             LOWORD(fixed->dwFileVersionLS));
    snprintf(path, sizeof path, "%s.0", want);
    ok &= Agree(file, "FILEVERSION", text, path);
    snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwProductVersionMS),
             LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
             LOWORD(fixed->dwProductVersionLS));
    ok &= Agree(file, "PRODUCTVERSION", text, path);
    for (i = 0; i < 2; ++i) {
        char *value = NULL;
        /* The block name is eight hex digits, zero-padded: language 0x0409 with code page 0x04b0
           gives 040904b0. Only the first translation is looked at. */
        snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", tr->wLanguage,
                 tr->wCodePage, names[i]);
        if (!VerQueryValueA(data, path, (void **)&value, &len) || value == NULL) {
            fprintf(stderr, "FAILED: %s has no %s string\n", file, names[i]);
            ok = 0;
            continue;
        }
        /* Unlike the fixed fields, the strings must equal VERSION without the added ".0". */
        ok &= Agree(file, names[i], value, want);
    }
    free(data);
    return ok;
}

int main(int argc, char **argv) {
    int ok = 1, i;
    if (argc < 3) {
        fprintf(stderr, "usage: file_version VERSION FILE...\n");
        return 2;
    }
    for (i = 2; i < argc; ++i) ok &= Check(argv[i], argv[1]);
    return ok ? 0 : 1;
}
