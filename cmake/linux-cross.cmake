# Shared part of the Linux cross toolchain files: Debian's cross compiler for
# the triple in _velt_triple, its sysroot under /usr/<triple>, and qemu-user
# as the emulator ctest runs every test executable under.
# Set before including: _velt_triple, _velt_processor, _velt_qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${_velt_processor})

find_program(CMAKE_C_COMPILER NAMES ${_velt_triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_velt_triple}-g++ REQUIRED)
set(VELTPLG_SYSROOT /usr/${_velt_triple})
set(CMAKE_FIND_ROOT_PATH ${VELTPLG_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the target's dynamic loader and libraries come from the cross sysroot;
# a path missing there (the build tree, /tmp, /proc) is the host's own.
find_program(VELTPLG_QEMU NAMES ${_velt_qemu} ${_velt_qemu}-static)
if(VELTPLG_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTPLG_QEMU} -L ${VELTPLG_SYSROOT})
endif()
