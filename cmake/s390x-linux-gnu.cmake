# Cross-builds for IBM Z Linux (s390x, big-endian) with Debian's
# g++-s390x-linux-gnu and runs what it builds under qemu-user:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
#   or: cmake --preset s390x          (build-cross/s390x/, as tools/test.d/50-cross.sh)
set(_velt_triple s390x-linux-gnu)
set(_velt_processor s390x)
set(_velt_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
