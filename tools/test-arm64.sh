#!/usr/bin/env bash
# The arm64 stage: cross-builds (tools/build-arm64.sh), then runs under qemu-aarch64 the DSP
# tests (every vector target qemu offers), the processor tests and the host-level tests that
# load the arm64 VST3 and LV2 (JUCE's hosts and the lilv host). Headless: the editor windows,
# the renderer's table, Ardour and the package install stay with the native stages.
# Bounded: the tests stop after TAMBREL_ARM64_TEST_MINUTES (default 30), one test after 900 s.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${TAMBREL_ARM64_TEST_MINUTES:-30}"
"$root/tools/build-arm64.sh"

# Two checks stay native: qemu-user drops MAP_POPULATE, so under qemu no page of a fresh
# mapping is resident whatever the code does (ResidentMemory); and the audio-thread test counts
# designs made within 0.6 s of wall time, which the emulated design thread cannot reach.
cd "$root/build-arm64"
native_only='ResidentMemory\.ZeroedAlignedAndResidentAtEverySize$|AudioPath\.AudioThreadNeverAllocatesOrLocks$'
timeout --kill-after=30 "$((minutes * 60))" \
    ctest -L '^(dsp|processor|host)$' -E "^(package_install|EditorWindow\\.|$native_only)" \
    --output-on-failure --timeout 900 -j 1
