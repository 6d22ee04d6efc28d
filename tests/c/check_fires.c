/* Must NOT compile: a false VELTPLG_CHECK has to stop the build, in every
 * branch of the macro (the array of -1 elements, _Static_assert,
 * static_assert). If it compiled, the header's layout checks would pass
 * whatever the layout. */
#include "VeltPlg.h"

VELTPLG_CHECK(must_fail, sizeof(PluginInterface) == 0);
