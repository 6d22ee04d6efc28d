# How the plug-in's shared object is linked on ELF platforms: besides hiding
# every symbol but GetInterface, what makes a host's first load cheap. A host
# typically loads the plug-in to read one small file, so the loading and the
# first touches of the library's pages are most of what that costs
# (bench/README.md, "Startup", has the figures).
#
# - The C++ runtime (libstdc++, libgcc) is linked in, its symbols hidden by the
#   version script: a C host no longer loads, maps and relocates libstdc++,
#   libm and libgcc_s for the few runtime functions the plug-in uses, and the
#   code a Create runs sits in fewer pages. No C++ object or exception crosses
#   the C interface, so the private runtime is never mixed with the host's.
#   Off when a sanitizer is built in: its runtime replaces operator new and
#   delete, which a private copy would bypass.
# - --gc-sections drops the parts of the runtime nothing calls.
# - -z now binds every function when the library is loaded, so a host that
#   loads it lazily does not pay for the binding inside its first calls (and
#   the relocated tables are read-only from then on).
option(VELTPLG_STATIC_CXX_RUNTIME "Link the C++ runtime into the plug-in (ELF platforms)" ON)

set(_velt_flags "${CMAKE_CXX_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")
if(VELTPLG_STATIC_CXX_RUNTIME AND NOT _velt_flags MATCHES "-fsanitize=")
  target_link_options(VeltPlg PRIVATE -static-libstdc++ -static-libgcc)
endif()
target_link_options(VeltPlg PRIVATE -Wl,--gc-sections -Wl,-z,now)
unset(_velt_flags)
