#!/usr/bin/env bash
# The Windows stage: cross-builds (tools/build-windows.sh), then runs under Wine and Xvfb the
# host-level tests against the Windows Tambrel.vst3, the renderer's demo against the Linux
# render (the Linux build in build/ must be there: tools/build.sh) and the Standalone's window,
# grabbed to build-windows/tests/windows/work/standalone/standalone.png.
# Bounded: the tests stop after TAMBREL_WINDOWS_TEST_MINUTES (default 15), one test after 600 s.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${TAMBREL_WINDOWS_TEST_MINUTES:-15}"
"$root/tools/build-windows.sh"

# Wine keeps its own Windows folder inside the build, made on first use.
export WINEPREFIX="$root/build-windows/wine" WINEDEBUG=-all
cd "$root/build-windows"
timeout --kill-after=30 "$((minutes * 60))" \
    xvfb-run -a -s "-screen 0 2560x1600x24" ctest --output-on-failure --timeout 600 -j 1
