# cmake --install: the plug-in, its header, velt, a CMake package and a
# pkg-config file. A host loads the plug-in at run time instead of linking
# it, so both packages hand out the header and the plug-in's path.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS VeltPlg
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/VeltPlg.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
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
# The wrapper is header-only and goes beside the C header.
install(FILES ${PROJECT_SOURCE_DIR}/include/VeltPlg.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET velt)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/velt/velt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The Python package goes beside the plug-in, where it looks for it first.
if(WIN32)
  set(VELTPLG_PYTHON_DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(VELTPLG_PYTHON_DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/veltplg DESTINATION ${VELTPLG_PYTHON_DESTINATION}
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
# --- end of hosts -------------------------------------------------------------
