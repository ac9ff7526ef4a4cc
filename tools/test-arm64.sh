#!/usr/bin/env bash
# The arm64 stage: cross-builds (tools/build-arm64.sh), then runs under qemu-aarch64, on an
# emulated Cortex-A72, the DSP tests, the processor tests and the host-level tests that load the
# arm64 VST3 and LV2 (JUCE's hosts and the lilv host); then the vector-kernel tests once more on
# qemu's SVE and SVE2 core. Headless: the editor and Standalone windows, the renderer's table,
# Ardour and the package install stay with the native stages.
# Bounded: the tests stop after TAMBREL_ARM64_TEST_MINUTES (default 30), one test after 900 s.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${TAMBREL_ARM64_TEST_MINUTES:-30}"
"$root/tools/build-arm64.sh"
deadline=$((SECONDS + minutes * 60))

# Three checks stay native: qemu-user drops MAP_POPULATE, so under qemu no page of a fresh
# mapping is resident whatever the code does (ResidentMemory); the audio-thread test counts
# designs made within 0.6 s of wall time, which the emulated design thread cannot reach; and the
# knob sweep renders five long automation passes (7 min under qemu) through the same loop that
# the block-against-direct-form tests check here. The LV2 tools and editor tests need programs
# and a display of the build machine.
cd "$root/build-arm64"
native_only='ResidentMemory\.ZeroedAlignedAndResidentAtEverySize$|AudioPath\.AudioThreadNeverAllocatesOrLocks$|KnobSweep\.|MovingKnob\.TurningInRealTimeMakesAboutOneDesignPerFade$'
# lv2file and jalv are the build machine's programs; the LV2 editor and the Standalone need a display.
native_only+='|Lv2File\.|Jalv\.|Lv2Ui\.|(Files/)?StandaloneSettings\.'
timeout --kill-after=30 "$((deadline - SECONDS))" \
    ctest -L '^(dsp|processor|host)$' -E "^(package_install|EditorWindow\\.|(Texts/)?StandaloneState\\.|$native_only)" \
    --output-on-failure --timeout 900 -j 1

# The kernels on SVE and SVE2: each kernel against its plain reference and the designer's
# sums. The loop's long block-against-direct-form runs stay on NEON (minutes each when SVE is
# emulated).
echo "vector kernels on qemu's SVE/SVE2 core:"
timeout --kill-after=30 "$((deadline - SECONDS))" \
    qemu-aarch64 -cpu max tests/dsp/tbmd_tests --gtest_brief=1 \
    --gtest_filter='*/SVE:*/SVE2-BlockConvolutionOnEachTarget*'
