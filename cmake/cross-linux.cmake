# What the Linux cross toolchain files share; they set TARGET_TRIPLET, DEBIAN_ARCHITECTURE
# and QEMU_USER first.
set(CMAKE_C_COMPILER ${TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARGET_TRIPLET}-g++)

# Libraries and headers of the target only; programs (the build's tools) of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and test discovery start target programs through qemu-user: this machine has no
# binfmt_misc. -L finds the target's shared C library for the test programs, which are not
# static as the delivered ones are.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_USER} -L /usr/${TARGET_TRIPLET})
