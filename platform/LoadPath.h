// The code that a first load of a small file runs, kept together.
//
// A host that loads the plug-in to read one small file meets most of the
// library's code for the first time inside that Create: each 64 KiB of it
// not yet mapped costs a page fault (about 9 us here, as much as the parse
// of such a file). Marked functions go into one section, which the
// plug-in's link places between the start-up code that loading the library
// runs and GetInterface, which every host calls next, so that they share
// those pages (cmake/PluginLoadPath.ld; without that script, an ELF linker
// still puts them together with the other .text.hot sections, right after
// the start-up code). Elsewhere the mark is empty.
#pragma once

// An inline function that is not inlined goes into a group of its own in
// each object that uses it, and may not share a section name with the
// others: VELT_LOAD_PATH_INLINE. VELT_LOAD_PATH_END is GetInterface's, which
// the plug-in's link puts last (cmake/PluginLoadPath.ld).
#if defined(__ELF__) && defined(__GNUC__)
#define VELT_LOAD_PATH __attribute__((section(".text.hot.velt_load")))
#define VELT_LOAD_PATH_INLINE __attribute__((section(".text.hot.velt_load_inline")))
#define VELT_LOAD_PATH_END __attribute__((section(".text.hot.velt_load_end")))
#else
#define VELT_LOAD_PATH
#define VELT_LOAD_PATH_INLINE
#define VELT_LOAD_PATH_END
#endif
