#!/usr/bin/env bash
# build_googletest.sh BUILD_DIR: GoogleTest for the Windows tests, cross-built from the sources
# the system's libgtest-dev ships (/usr/src/googletest) and installed under
# BUILD_DIR/googletest/root, where find_package(GTest) of the Windows build finds it.
set -euo pipefail
dir=$(realpath -m "$1")/googletest
if [ -f "$dir/root/lib/cmake/GTest/GTestConfig.cmake" ]; then exit 0; fi
cmake -S /usr/src/googletest -B "$dir/build" \
  -DCMAKE_TOOLCHAIN_FILE="$(realpath "$(dirname "$0")/../../../cmake/toolchain-windows.cmake")" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir/root" -DBUILD_GMOCK=OFF \
  >/dev/null
cmake --build "$dir/build" -j "$(nproc)" >/dev/null
cmake --install "$dir/build" >/dev/null
