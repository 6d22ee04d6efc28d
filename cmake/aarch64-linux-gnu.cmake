# Cross-builds for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu and
# runs what it builds under qemu-user:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   or: cmake --preset arm64          (build-cross/arm64/, as tools/test.d/50-cross.sh)
set(_velt_triple aarch64-linux-gnu)
set(_velt_processor aarch64)
set(_velt_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
