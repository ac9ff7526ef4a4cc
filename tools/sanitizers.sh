#!/usr/bin/env bash
# Builds the sanitizer targets with clang 14 from just the code under test and runs them:
# the saved-state fuzzer for a bounded time, the slot hand-off under AddressSanitizer, then the
# hand-off under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fuzz_seconds="${TAMBREL_FUZZ_SECONDS:-60}"
jobs="${TAMBREL_JOBS:-$(nproc)}"

for kind in fuzz thread; do
    dir="$root/build-sanitize-$kind"
    cmake -S "$root/tests/sanitize" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSANITIZER=$kind > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; exit 1; }
    cmake --build "$dir" -j "$jobs"
done

corpus="$root/build-sanitize-fuzz/corpus"
mkdir -p "$corpus"
cp "$root/tests/sanitize/corpus/"* "$corpus/"
echo "state fuzzer: ${fuzz_seconds} s"
"$root/build-sanitize-fuzz/state_fuzzer" -max_total_time="$fuzz_seconds" -max_len=4096 -artifact_prefix="$root/build-sanitize-fuzz/" -print_final_stats=1 "$corpus" \
    2> "$root/build-sanitize-fuzz/fuzz.log" || { tail -60 "$root/build-sanitize-fuzz/fuzz.log"; exit 1; }
tail -12 "$root/build-sanitize-fuzz/fuzz.log"

echo "slot hand-off and sample rates under AddressSanitizer"
ASAN_OPTIONS="detect_leaks=0" "$root/build-sanitize-fuzz/slots_asan"

echo "hand-off under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$root/build-sanitize-thread/handoff_tsan"
