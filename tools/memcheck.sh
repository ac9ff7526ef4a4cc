#!/usr/bin/env bash
# The plug-in under valgrind's memcheck: the renderer on half a second of audio through the built
# VST3 (64-sample blocks, Time automated), the lilv host tests on the built LV2, and the
# Standalone opened under Xvfb, playing through JACK's dummy driver, and asked to quit (Ctrl+C).
# Any memory error, and any leak that is definite or possible, fails the stage;
# tools/valgrind.supp holds the few errors proven to be Debian's libraries' own. First, the same
# options must catch each kind of fault (ctest -L memcheck). Builds what it needs into build/
# first (tools/build.sh). Logs: build/memcheck/*.log.
#
#   tools/memcheck.sh                    the stage
#   tools/memcheck.sh run PROGRAM ARGS   one program under memcheck with the stage's options;
#                                        exits 1 on an error, else with the program's status
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck disable=SC2054 # commas inside option values
options=(--tool=memcheck --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,possible
         --errors-for-leak-kinds=definite,possible --keep-debuginfo=yes --num-callers=40
         --suppressions="$root/tools/valgrind.supp")

if [[ "${1:-}" == run ]]; then
    shift
    exec valgrind "${options[@]}" "$@"
fi

# Inside xvfb-run: the Standalone ($2) under memcheck, logging into $3/standalone.log, playing
# through a JACK server of its own (dummy driver; there is no sound card) until its window is
# up; then Ctrl+C, and it must end by itself with status 0.
if [[ "${1:-}" == standalone-inside-xvfb ]]; then
    home=$(mktemp -d)
    export JACK_DEFAULT_SERVER="tambrel-memcheck-$$" JACK_NO_AUDIO_RESERVATION=1
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 > "$3/jackd.log" 2>&1 &
    jack=$!
    trap 'kill $jack 2> /dev/null; wait $jack 2> /dev/null; rm -rf "$home"' EXIT
    jack_wait --server "$JACK_DEFAULT_SERVER" --wait --timeout 60 > /dev/null || { echo "the JACK server did not start:"; cat "$3/jackd.log"; exit 1; }
    HOME="$home" XDG_CONFIG_HOME="$home/.config" valgrind "${options[@]}" --log-file="$3/standalone.log" "$2" &
    pid=$!
    for ((waited = 0; waited < 600; waited++)); do  # seconds; it opens in about 10
        if ! kill -0 $pid 2> /dev/null; then
            status=0
            wait $pid || status=$?
            echo "ended before its window opened (status $status)"
            exit 1
        fi
        window=$(xwininfo -root -tree 2> /dev/null | awk '/ "Tambrel": \(/ { print $1; exit }')
        [[ -n $window ]] && xwininfo -id "$window" 2> /dev/null | grep -q "Map State: IsViewable" && break
        sleep 1
    done
    ((waited < 600)) || { kill -KILL $pid; echo "no window after $waited s"; exit 1; }
    echo "window shown after about $waited s; Ctrl+C in 5 s"
    sleep 5  # the editor paints, the audio devices are tried
    kill -INT $pid
    for ((waited = 0; waited < 300; waited++)); do
        kill -0 $pid 2> /dev/null || break
        sleep 1
    done
    if kill -0 $pid 2> /dev/null; then
        kill -KILL $pid
        echo "still running $waited s after Ctrl+C"
        exit 1
    fi
    status=0
    wait $pid || status=$?
    echo "ended with status $status"
    exit $status
fi

command -v valgrind > /dev/null || { echo "valgrind is missing: run tools/setup-debian.sh" >&2; exit 1; }
mkdir -p "$root/build"
"$root/tools/build.sh" tambrel_render Tambrel_VST3 Tambrel_LV2 Tambrel_Standalone lv2_host_tests render_make_wav \
    memcheck_faults \
    > "$root/build/memcheck-build.log" 2>&1 || { tail -40 "$root/build/memcheck-build.log"; exit 1; }

build="$root/build"
artefacts="$build/plugin/Tambrel_artefacts/Release"
out="$build/memcheck"
rm -rf "$out"
mkdir -p "$out"
failed=()

# check NAME LOG STATUS: a part passes when it exited 0 and valgrind counted no error.
check() {
    local name=$1 log=$2 status=$3 summary
    summary=$(grep -h "ERROR SUMMARY" "$log" 2> /dev/null | tail -1 | sed 's/^==[0-9]*== //' || true)
    if [[ $status -eq 0 && $summary == "ERROR SUMMARY: 0 errors"* ]]; then
        echo "  $name: ${summary:-no summary}"
    else
        echo "  $name: FAILED (exit $status; ${summary:-no summary}), $log:" >&2
        grep -v "^==[0-9]*== *$" "$log" | grep -A24 -m3 -E "Invalid|uninitialised|lost in loss|Process terminating|FAILED" >&2 \
            || tail -30 "$log" >&2
        failed+=("$name")
    fi
}

echo "memcheck (valgrind $(valgrind --version | sed 's/^valgrind-//'))"

# First, that these options fail on each kind of fault (tests/memcheck).
status=0
(cd "$build" && ctest -L memcheck --output-on-failure > "$out/faults.log" 2>&1) || status=$?
if [[ $status -eq 0 ]]; then
    echo "  each kind of fault is caught: $(grep -o '[0-9]*% tests passed.*' "$out/faults.log")"
else
    tail -40 "$out/faults.log" >&2
    failed+=("faults not caught")
fi

# The renderer through the VST3: designs on the design thread while Time moves, block by block.
"$build/tests/render/render_make_wav" "$out/in.wav" channels=2 seconds=0.5 clicks=0.05,0.3
status=0
(cd "$out" && valgrind "${options[@]}" --log-file="$out/render.log" "$build/render/tambrel_render" --no-progress \
    --plugin "$artefacts/VST3/Tambrel.vst3" --block 64 --set feedback=40 \
    --automate time=80@0 --automate time=300@0.4 in.wav out.wav > "$out/render.out" 2>&1) || status=$?
[[ $status -ne 0 || -s "$out/out.wav" ]] || { echo "  no output written" >> "$out/render.log"; status=1; }
check "renderer (VST3)" "$out/render.log" $status

# The lilv host: instantiate, properties, state (whole, cut and damaged), activation, long and
# extreme blocks. Each test loads and unloads the LV2 module.
status=0
(cd "$out" && valgrind "${options[@]}" --log-file="$out/lv2.log" "$build/tests/lv2/lv2_host_tests" \
    --gtest_filter='Lv2Plugin.*:Lv2PortsMinimalHost.*:Lv2PortsLilvState.*:Lengths/Lv2BlockLength.*' \
    > "$out/lv2.out" 2>&1) || status=$?
[[ $status -eq 0 ]] || tail -20 "$out/lv2.out" >> "$out/lv2.log"
check "lilv host tests (LV2)" "$out/lv2.log" $status

# The Standalone with a fresh home, playing: its window opens, then Ctrl+C quits it as JUCE's
# applications quit on SIGINT.
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" "$root/tools/memcheck.sh" standalone-inside-xvfb \
    "$artefacts/Standalone/Tambrel" "$out" > "$out/standalone.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || cat "$out/standalone.out" >> "$out/standalone.log"
check "Standalone" "$out/standalone.log" $status

if ((${#failed[@]})); then
    printf 'memcheck failed: %s\n' "${failed[*]}" >&2
    exit 1
fi
