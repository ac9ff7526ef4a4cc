#!/usr/bin/env bash
# Cross-builds Tambrel for 64-bit Arm Linux into build-arm64/ (Release, ccache) with Debian's
# cross compiler and :arm64 libraries, installing them first: the VST3, LV2 and Standalone,
# the renderer, the tests that run under qemu (tools/test-arm64.sh), and tambrel_<version>_arm64.deb.
# Extra arguments are build targets instead of all of that (no package then). Packing builds
# only what it installs: `all` also holds the x86-only editor, render and DAW tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${TAMBREL_JOBS:-$(nproc)}"
build="$root/build-arm64"
"$root/tools/setup-debian.sh" arm64

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DTAMBREL_BENCH=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    > "$root/build-arm64.configure.log" 2>&1 || { cat "$root/build-arm64.configure.log"; exit 1; }

if (($#)); then
    exec cmake --build "$build" -j "$jobs" --target "$@"
fi
cmake --build "$build" -j "$jobs" --target Tambrel_VST3 Tambrel_LV2 Tambrel_Standalone tambrel_render \
    tbmd_tests processor_tests host_tests lv2_host_tests tambrel_package_files
# dpkg-shlibdeps reads the arm64 binaries with the cross objdump and finds their libraries'
# arm64 packages once it knows the package's architecture.
(cd "$build" && DEB_HOST_ARCH=arm64 cpack -G DEB > "$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; exit 1; }
ls "$build"/tambrel_*_arm64.deb
