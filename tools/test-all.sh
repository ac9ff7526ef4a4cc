#!/usr/bin/env bash
# Set up, build everything and run every test: unit, host-level (through the built bundles),
# editor (real windows under Xvfb), the state fuzzer for a bounded time and the hand-off
# under ThreadSanitizer; then the arm64 build's tests under qemu.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup-debian.sh"
"$root/tools/build.sh"
"$root/tools/sanitizers.sh"

cd "$root/build"
xvfb-run -a -s "-screen 0 2560x1440x24" ctest --output-on-failure --timeout 900 -j 1

"$root/tools/test-arm64.sh"
