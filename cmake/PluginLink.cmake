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
#   The private runtime's emergency exception pool is freed when the library
#   is unloaded (plugin/PrivateRuntimeUnload.cpp), so a host that loads and
#   unloads it per file does not lose a pool each time; a runtime without
#   libstdc++'s __gnu_cxx::__freeres keeps the library loaded instead
#   (-z nodelete), so that it is set up once.
# - --gc-sections drops the parts of the runtime nothing calls.
# - -z now binds every function when the library is loaded, so a host that
#   loads it lazily does not pay for the binding inside its first calls (and
#   the relocated tables are read-only from then on).
# - PluginLoadPath.ld puts the code a first small load runs in the pages that
#   loading the library and GetInterface have mapped already.
option(VELTPLG_STATIC_CXX_RUNTIME "Link the C++ runtime into the plug-in (ELF platforms)" ON)

set(_velt_flags "${CMAKE_CXX_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")
if(VELTPLG_STATIC_CXX_RUNTIME AND NOT _velt_flags MATCHES "-fsanitize=")
  target_link_options(VeltPlg PRIVATE -static-libstdc++ -static-libgcc)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++ -static-libgcc)
  check_cxx_source_compiles("namespace __gnu_cxx { void __freeres() noexcept; }
    int main() { __gnu_cxx::__freeres(); return 0; }" VELTPLG_HAVE_CXX_FREERES)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(VELTPLG_HAVE_CXX_FREERES)
    target_sources(VeltPlg PRIVATE ${PROJECT_SOURCE_DIR}/plugin/PrivateRuntimeUnload.cpp)
  else()
    target_link_options(VeltPlg PRIVATE -Wl,-z,nodelete)
  endif()
endif()
target_link_options(VeltPlg PRIVATE -Wl,--gc-sections -Wl,-z,now)
# A linker that takes no such script (one without INSERT) keeps its own layout.
include(CheckCXXSourceCompiles)
set(_velt_load_path ${PROJECT_SOURCE_DIR}/cmake/PluginLoadPath.ld)
set(CMAKE_REQUIRED_LINK_OPTIONS "-Wl,-T,${_velt_load_path}")
check_cxx_source_compiles("int main() { return 0; }" VELTPLG_LINKER_TAKES_LOAD_PATH)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(VELTPLG_LINKER_TAKES_LOAD_PATH)
  target_link_options(VeltPlg PRIVATE "-Wl,-T,${_velt_load_path}")
  set_property(TARGET VeltPlg APPEND PROPERTY LINK_DEPENDS ${_velt_load_path})
endif()
unset(_velt_load_path)
unset(_velt_flags)
