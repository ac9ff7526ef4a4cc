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

# ResidentMemory's check of pre-faulted pages stays native: qemu-user drops MAP_POPULATE, so
# under qemu no page of a fresh mapping is resident whatever the code does.
cd "$root/build-arm64"
timeout --kill-after=30 "$((minutes * 60))" \
    ctest -L '^(dsp|processor|host)$' -E '^(package_install|EditorWindow\.|ResidentMemory\.ZeroedAlignedAndResidentAtEverySize$)' \
    --output-on-failure --timeout 900 -j 1
