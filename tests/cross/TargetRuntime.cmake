# Linux cross builds run their tests under qemu-user with the target's own C
# library. That library reads locales in the target's byte order and loads
# code page converters (gconv modules) built for the target; the cross
# packages ship neither, and the host's locales are little-endian. So:
# - localedef, as the tests that make locales find it in PATH, is a wrapper
#   that writes them in the target's byte order;
# - C.UTF-8 is made that way into the build tree's locale folder (LOCPATH),
#   where tests/locale makes its Shift-JIS locale too;
# - GCONV_PATH names the target's converters, VELTPLG_TARGET_GCONV_PATH
#   (tools/test.d/50-cross.sh unpacks them from Debian's libc6 for the
#   target). Without them the Shift-JIS tests skip and say why.
# Sets VELTPLG_LOCALEDEF_FLAGS, VELTPLG_LOCALE_DIR, and VELTPLG_EMULATED_ENV
# for the tests that switch locales; adds the fixture target_locale; sets
# VELTPLG_E2E_ARGS to leave out the end-to-end cases that cannot run under
# qemu-user, listed with the reason in emulator-skips.txt in the build
# folder (tools/test.d/50-cross.sh prints it).

# One entry per case: name|why.
set(VELTPLG_EMULATOR_SKIPS
  "Messages.TraceFdIgnoredWhenPrivileged|it copies /proc/self/exe, which reads as an I/O error under qemu-user, and execs the copy set-user-ID, which the kernel cannot do for a foreign binary without binfmt_misc")
set(filter "")
set(listing "")
foreach(entry IN LISTS VELTPLG_EMULATOR_SKIPS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 why)
  string(APPEND filter ":${name}")
  string(APPEND listing "${name}: ${why}\n")
endforeach()
if(filter)
  string(SUBSTRING "${filter}" 1 -1 filter)
  set(VELTPLG_E2E_ARGS "--gtest_filter=-${filter}")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/emulator-skips.txt "${listing}")

if(NOT DEFINED CMAKE_CXX_BYTE_ORDER)  # before CMake 3.20
  include(TestBigEndian)
  test_big_endian(VELTPLG_BIG_ENDIAN)
  if(VELTPLG_BIG_ENDIAN)
    set(CMAKE_CXX_BYTE_ORDER BIG_ENDIAN)
  endif()
endif()
if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
  set(VELTPLG_LOCALEDEF_FLAGS --big-endian)
else()
  set(VELTPLG_LOCALEDEF_FLAGS --little-endian)
endif()
set(VELTPLG_LOCALE_DIR ${CMAKE_BINARY_DIR}/locale)
set(VELTPLG_TARGET_GCONV_PATH "" CACHE PATH
  "The target's gconv modules (GCONV_PATH), for the code page tests under the emulator")
set(VELTPLG_EMULATED_ENV "")

find_program(VELTPLG_HOST_LOCALEDEF localedef)
if(VELTPLG_HOST_LOCALEDEF)
  set(tools ${CMAKE_BINARY_DIR}/target-tools)
  # The host's localedef is a host program: the target's converters are not
  # for it.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/cross/localedef
    "#!/bin/sh\nexec env -u GCONV_PATH ${VELTPLG_HOST_LOCALEDEF} ${VELTPLG_LOCALEDEF_FLAGS} \"$@\"\n")
  file(COPY ${CMAKE_CURRENT_BINARY_DIR}/cross/localedef DESTINATION ${tools}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND VELTPLG_EMULATED_ENV "LOCPATH=${VELTPLG_LOCALE_DIR}" "PATH=${tools}:$ENV{PATH}")
  add_test(NAME target_locale COMMAND ${CMAKE_COMMAND}
    -DOUT=${VELTPLG_LOCALE_DIR}/C.utf8 -DINPUT=C -DCHARMAP=UTF-8 -DFLAGS=${VELTPLG_LOCALEDEF_FLAGS}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/locale/MakeLocale.cmake)
  set_tests_properties(target_locale PROPERTIES FIXTURES_SETUP target_locale)
else()
  message(WARNING "localedef not found: the tests that need a locale skip under the emulator")
endif()

if(VELTPLG_TARGET_GCONV_PATH)
  if(NOT EXISTS ${VELTPLG_TARGET_GCONV_PATH}/gconv-modules AND NOT EXISTS ${VELTPLG_TARGET_GCONV_PATH}/gconv-modules.d)
    message(WARNING "no gconv-modules in VELTPLG_TARGET_GCONV_PATH=${VELTPLG_TARGET_GCONV_PATH}")
  endif()
  list(APPEND VELTPLG_EMULATED_ENV "GCONV_PATH=${VELTPLG_TARGET_GCONV_PATH}")
else()
  message(STATUS "VELTPLG_TARGET_GCONV_PATH is not set: the Shift-JIS tests skip under the emulator")
endif()
