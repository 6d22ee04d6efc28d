# Packages made from exactly what cmake --install installs:
#   Linux build:  cpack -G DEB  -> veltplg_<version>_<arch>.deb, prefix /usr
#   mingw build:  cpack -G ZIP  -> VeltPlg-<version>-win64.zip
set(CPACK_PACKAGE_NAME VeltPlg)
set(CPACK_PACKAGE_VENDOR "The VeltPlg developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "INI file access for host programs through a plug-in")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME VeltPlg-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_NAME veltplg)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELTPLG_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"VeltPlg gives host programs read and write access to INI files. A host
loads libVeltPlg.so at run time, calls its one export GetInterface and
drives the table of sixteen functions declared in the C header VeltPlg.h.

This package holds the plug-in, its header and manual page veltplg(3),
the CMake package and pkg-config file that name the plug-in's path, the
command-line host velt, and the Python module veltplg.")
  # Depends from dpkg-shlibdeps. It finds the libraries the binaries need
  # among the build machine's packages, so a cross build (arm64) cannot use
  # it: there the .deb gets the target's architecture and depends on the
  # same three libraries, unversioned.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(CMAKE_CROSSCOMPILING)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    else()
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
    endif()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
  # The plug-in sits in a folder of the dynamic loader: ldconfig runs through
  # dpkg's trigger (CPack adds its own maintainer scripts as well).
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Manual pages go into the package compressed, as Debian wants them.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/compress_man.cmake)
  set(CPACK_VELTPLG_CONFIGURED_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/debian/check_prefix.cmake)
endif()

include(CPack)
