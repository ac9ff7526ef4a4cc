#!/usr/bin/env bash
# Cross-builds Tambrel for Windows x64 into build-windows/ (Release, ccache) with Debian's
# MinGW-w64, installing it first and cross-building the libraries Debian ships no MinGW build of
# (tools/windows/build-deps.sh, cached outside the clone): Tambrel.vst3, Tambrel.exe (the
# Standalone), tambrel_render.exe, the host-level tests that run under Wine, and the zip
# Tambrel-<version>-windows-x64.zip beside the installer Tambrel-<version>-windows-x64-setup.exe
# (makensis). Extra arguments are build targets instead (no zip or installer then).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${TAMBREL_JOBS:-$(nproc)}"
build="$root/build-windows"
"$root/tools/setup-debian.sh" windows
deps="$("$root/tools/windows/build-deps.sh")"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTAMBREL_WINDOWS_DEPS="$deps" \
    -DTAMBREL_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    > "$root/build-windows.configure.log" 2>&1 || { cat "$root/build-windows.configure.log"; exit 1; }

if (($#)); then
    exec cmake --build "$build" -j "$jobs" --target "$@"
fi
cmake --build "$build" -j "$jobs" --target Tambrel_VST3 Tambrel_Standalone tambrel_render host_tests
(cd "$build" && cpack -G ZIP > "$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; exit 1; }
cmake --build "$build" --target windows_installer > "$build/installer.log" 2>&1 || { cat "$build/installer.log"; exit 1; }
ls "$build"/Tambrel-*-windows-x64.zip "$build"/Tambrel-*-windows-x64-setup.exe
