# Cross-builds the 64-bit Windows DLL with mingw-w64 and runs what it builds
# under Wine:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   or: cmake --preset windows        (build-win/, warnings as errors)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model, so that std::thread and std::mutex exist; its
# pthread library is linked in statically like the rest of the runtime.
set(_velt_triple x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_velt_triple}-gcc-posix ${_velt_triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_velt_triple}-g++-posix ${_velt_triple}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_velt_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_velt_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables carry their C++ runtime too: Wine finds no libstdc++ DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian's wine64 package puts its loader outside PATH.
find_program(VELTPLG_WINE NAMES wine64 wine HINTS /usr/lib/wine /usr/lib64/wine)
find_program(VELTPLG_WINESERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine /usr/lib64/wine)
if(VELTPLG_WINE)
  # A throwaway prefix inside the build tree; Wine quiet; no display, so a
  # message box cannot wait for a click: Wine then fails to create the
  # window and MessageBoxA returns at once.
  set(VELTPLG_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(VELTPLG_WINE_ENV
    env -u DISPLAY -u WAYLAND_DISPLAY
    WINEPREFIX=${VELTPLG_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTPLG_WINE_ENV} ${VELTPLG_WINE})
endif()
