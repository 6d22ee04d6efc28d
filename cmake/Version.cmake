# The version lives in project(VERSION) alone. It reaches velt, veltplg.pc,
# the CMake package and the Windows version resources through the build.
# Two files are used straight from the tree, so they hold a copy: the public
# header (hosts copy it without running CMake) and the Python module (run
# from bindings/python). Configuring checks both copies, so a version bump
# that misses one fails here and names the line to change.

set(_velt_version_files)

file(STRINGS ${PROJECT_SOURCE_DIR}/include/VeltPlg.h _velt_header_lines
  REGEX "^#define VELTPLG_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(part MAJOR MINOR PATCH)
  set(_velt_found "")
  foreach(line IN LISTS _velt_header_lines)
    if(line MATCHES "^#define VELTPLG_VERSION_${part} +([0-9]+)")
      set(_velt_found ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT _velt_found STREQUAL PROJECT_VERSION_${part})
    message(FATAL_ERROR "include/VeltPlg.h: VELTPLG_VERSION_${part} is '${_velt_found}', "
      "the project's version ${PROJECT_VERSION} wants ${PROJECT_VERSION_${part}}")
  endif()
endforeach()
list(APPEND _velt_version_files ${PROJECT_SOURCE_DIR}/include/VeltPlg.h)

# __version__ = "X.Y.Z" in the package's __init__.py, and a static version
# in pyproject.toml if it has one (today it takes __version__).
foreach(file bindings/python/veltplg/__init__.py bindings/python/pyproject.toml)
  set(path ${PROJECT_SOURCE_DIR}/${file})
  file(STRINGS ${path} _velt_lines REGEX "^(__version__|version) *= *\"")
  foreach(line IN LISTS _velt_lines)
    if(line MATCHES "^(__version__|version) *= *\"([^\"]*)\"" AND
       NOT CMAKE_MATCH_2 STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "${file}: ${CMAKE_MATCH_1} is '${CMAKE_MATCH_2}', "
        "the project's version is ${PROJECT_VERSION}")
    endif()
  endforeach()
  list(APPEND _velt_version_files ${path})
endforeach()
# Editing one of them configures again, so the check cannot go stale.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_velt_version_files})

# Windows: a VERSIONINFO resource in the DLL and in velt.exe, the version
# Explorer shows under Properties > Details.
if(WIN32)
  enable_language(RC)
  set(_velt_rc_template ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)
  function(veltplg_version_resource target file_type file_name description)
    set(VELTPLG_RC_FILETYPE ${file_type})
    set(VELTPLG_RC_FILENAME ${file_name})
    set(VELTPLG_RC_DESCRIPTION ${description})
    get_filename_component(VELTPLG_RC_INTERNALNAME ${file_name} NAME_WE)
    configure_file(${_velt_rc_template} ${CMAKE_BINARY_DIR}/version/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/version/${target}.rc)
  endfunction()
  veltplg_version_resource(VeltPlg VFT_DLL VeltPlg.dll "VeltPlg INI file plug-in")
  if(TARGET velt)
    veltplg_version_resource(velt VFT_APP velt.exe "velt, INI files through the VeltPlg plug-in")
  endif()
endif()

# The .so's SONAME is its own file name, libVeltPlg.so, with no version in
# it and no versioned file names or symlinks: hosts open the plug-in by its
# path (the CMake package and veltplg.pc hand that path out), so the file
# name is the interface and stays the same in every release. Nothing links
# it with -l, which is all a versioned SONAME would serve. Compatibility is
# the major version: find_package(VeltPlg 1), the package's version.
