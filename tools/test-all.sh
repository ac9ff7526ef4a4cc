#!/usr/bin/env bash
# Set up, build everything and run every test: unit, host-level (through the built bundles),
# editor (real windows under Xvfb), the state fuzzer for a bounded time and the hand-off
# under ThreadSanitizer; the plug-in under valgrind's memcheck; then the arm64 build's tests
# under qemu and the Windows build's under Wine. Every stage runs; the command fails if any of
# them failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup-debian.sh"
"$root/tools/build.sh"
"$root/tools/sanitizers.sh"

failed=()
(cd "$root/build" && xvfb-run -a -s "-screen 0 2560x1600x24" ctest --output-on-failure --timeout 900 -j 1 --repeat until-pass:3) \
    || failed+=("Linux x86-64")
"$root/tools/memcheck.sh" || failed+=("memcheck")
# The qemu tests keep one core busy; the Windows libraries are cross-built on the other
# meanwhile (once per machine: they are cached). Each test script then finds its build done.
"$root/tools/build-arm64.sh" > /dev/null || failed+=("arm64 build")
("$root/tools/setup-debian.sh" windows && TAMBREL_JOBS=1 "$root/tools/windows/build-deps.sh") \
    > "$root/build-windows-deps.log" 2>&1 &
windows_deps=$!
"$root/tools/test-arm64.sh" || failed+=("arm64 (qemu)")
if wait "$windows_deps"; then
    "$root/tools/test-windows.sh" || failed+=("Windows x64 (Wine)")
else
    tail -40 "$root/build-windows-deps.log" >&2
    failed+=("Windows libraries")
fi
if ((${#failed[@]})); then
    printf 'failed stages: %s\n' "${failed[*]}" >&2
    exit 1
fi
