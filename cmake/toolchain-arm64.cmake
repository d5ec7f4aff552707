# 64-bit ARM Linux (Raspberry Pi OS 64-bit, other arm64 boards) with Debian's cross compiler;
# tests run under qemu-user. Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARGET_TRIPLET aarch64-linux-gnu)
set(DEBIAN_ARCHITECTURE arm64)
set(QEMU_USER qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
