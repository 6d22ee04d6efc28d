# cmake --install: the plug-in, its header, velt, a CMake package and a
# pkg-config file. A host loads the plug-in at run time instead of linking
# it, so both packages hand out the header and the plug-in's path.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS VeltPlg
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/VeltPlg.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The table's manual page, veltplg(3), goes with the header, for man; none
# in the Windows install.
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/veltplg.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endif()
if(TARGET velt)
  install(TARGETS velt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(WIN32)
  set(VELTPLG_PLUGIN_INSTALL_PATH ${CMAKE_INSTALL_BINDIR}/VeltPlg.dll)
  set(VELTPLG_PC_LIBS "")
else()
  set(VELTPLG_PLUGIN_INSTALL_PATH ${CMAKE_INSTALL_LIBDIR}/libVeltPlg.so)
  set(VELTPLG_PC_LIBS "-ldl")
endif()

set(VELTPLG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VeltPlg)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VeltPlgConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VeltPlgConfig.cmake
  INSTALL_DESTINATION ${VELTPLG_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR VELTPLG_PLUGIN_INSTALL_PATH)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VeltPlgConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/VeltPlgConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VeltPlgConfigVersion.cmake
  DESTINATION ${VELTPLG_CMAKE_DIR})

# The .pc file finds its prefix from its own folder, so the tree may be
# installed under any --prefix and moved afterwards.
set(VELTPLG_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "veltplg.pc needs CMAKE_INSTALL_LIBDIR relative to the prefix")
endif()
file(RELATIVE_PATH VELTPLG_PC_PREFIX /prefix/${VELTPLG_PC_DIR} /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/veltplg.pc.in ${CMAKE_CURRENT_BINARY_DIR}/veltplg.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/veltplg.pc DESTINATION ${VELTPLG_PC_DIR})

# --- Hosts: the C++ wrapper, velt's manual page, the Python module. ---------
# The wrapper is header-only and goes beside the C header, with the header
# of texts (code page, read-back rule) that it includes.
install(FILES ${PROJECT_SOURCE_DIR}/include/VeltPlg.hpp ${PROJECT_SOURCE_DIR}/include/VeltPlgTexts.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The manual page, for man: none in the Windows install.
if(TARGET velt AND NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/velt/velt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The Python package goes beside the plug-in, where it looks for it first.
# Installed into /usr (the .deb), it goes where Debian's python3 looks
# instead, and finds the plug-in on the loader's path.
if(WIN32)
  set(VELTPLG_PYTHON_DESTINATION ${CMAKE_INSTALL_BINDIR})
elseif(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(VELTPLG_PYTHON_DESTINATION lib/python3/dist-packages)
else()
  set(VELTPLG_PYTHON_DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/veltplg DESTINATION ${VELTPLG_PYTHON_DESTINATION}
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
# --- end of hosts -------------------------------------------------------------

# ---- Release files: what the packages carry beyond the build's outputs ----
# The licence, the changelog and the example travel with every install.
# cmake/Packaging.cmake turns the whole install into the .deb or the zip.
if(WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
    ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
    COPYONLY)
  file(READ ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt _velt_licence)
  string(REPLACE "\n" "\r\n" _velt_licence "${_velt_licence}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt "${_velt_licence}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
    DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/app.ini DESTINATION examples)
else()
  # Debian's names and formats: share/doc/veltplg/copyright (machine-readable)
  # and changelog.gz, both made from LICENSE and CHANGELOG.md.
  set(VELTPLG_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/veltplg)
  set(VELTPLG_MAINTAINER "The VeltPlg developers <veltplg@example.org>")
  find_program(VELTPLG_PYTHON3 python3 HINTS /usr/bin)
  if(VELTPLG_PYTHON3)
    execute_process(COMMAND ${VELTPLG_PYTHON3} ${PROJECT_SOURCE_DIR}/packaging/debian/docs.py
        ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE veltplg
        ${VELTPLG_MAINTAINER} ${CMAKE_CURRENT_BINARY_DIR}/doc
      RESULT_VARIABLE _velt_rc)
    if(NOT _velt_rc EQUAL 0)
      message(FATAL_ERROR "packaging/debian/docs.py failed")
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
      ${PROJECT_SOURCE_DIR}/packaging/debian/docs.py)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/copyright ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
      DESTINATION ${VELTPLG_DOCDIR})
  else()
    message(WARNING "no python3: the install carries no copyright and changelog.gz")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/examples/app.ini ${PROJECT_SOURCE_DIR}/examples/print_ini.c
    DESTINATION ${VELTPLG_DOCDIR}/examples)
endif()
