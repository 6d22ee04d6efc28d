/* Prints the version macros of the VeltPlg.h it is compiled against. */
#include <stdio.h>

#include <VeltPlg.h>

int main(void) {
    printf("%d.%d.%d\n", VELTPLG_VERSION_MAJOR, VELTPLG_VERSION_MINOR, VELTPLG_VERSION_PATCH);
    return 0;
}
