# 32-bit ARM Linux with hardware floating point (Raspberry Pi OS 32-bit) with Debian's cross
# compiler; tests run under qemu-user. Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TARGET_TRIPLET arm-linux-gnueabihf)
set(DEBIAN_ARCHITECTURE armhf)
set(QEMU_USER qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
