#!/bin/sh
# tambrel_render.exe under Wine with the file system's own answers: an output that is the input
# (by its name or through a hard link, found by file IDs) or a folder is refused with exit 2 and
# left as it was; an existing output is replaced whole, with no temporary file left beside it.
#   render-refusals.sh WINE RENDER_EXE VST3_BUNDLE WORK
set -eu
wine=$1 render_exe=$2 bundle=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
render() { "$wine" "$render_exe" --no-progress --plugin "$(winpath "$bundle")" "$@"; }
failures=0

"$wine" "$render_exe" --make-demo "$(winpath "$work/demo.wav")" > /dev/null
ln "$work/demo.wav" "$work/alias.wav"
mkdir "$work/folder.wav"
before=$(cksum < "$work/demo.wav")

refused() {  # name, expected message, output
    name=$1 expect=$2
    shift 2
    set +e
    message=$(render "$(winpath "$work/demo.wav")" "$(winpath "$1")" 2>&1)
    code=$?
    set -e
    if [ $code -eq 2 ] && printf '%s' "$message" | grep -q "$expect"; then
        printf 'ok: %s (%s)\n' "$name" "$message"
    else
        printf 'FAILED: %s: exit %s, said: %s (expected exit 2 and "%s")\n' "$name" "$code" "$message" "$expect"
        failures=$((failures + 1))
    fi
}
refused "output is the input" "output would overwrite the input" "$work/demo.wav"
refused "output is a hard link to the input" "is the same file as" "$work/alias.wav"
refused "output is a folder" "is a folder, not a regular file; it is left as it is" "$work/folder.wav"
[ "$(cksum < "$work/demo.wav")" = "$before" ] || { echo "FAILED: the input changed"; failures=$((failures + 1)); }
[ -d "$work/folder.wav" ] || { echo "FAILED: the folder is gone"; failures=$((failures + 1)); }

printf 'old' > "$work/out.wav"
render "$(winpath "$work/demo.wav")" "$(winpath "$work/out.wav")" > /dev/null
size=$(wc -c < "$work/out.wav")
if [ "$size" -gt 100000 ]; then echo "ok: an existing output replaced ($size bytes)"; else
    echo "FAILED: out.wav has $size bytes"; failures=$((failures + 1)); fi
left=$(find "$work" -name '.*_temp*')
if [ -z "$left" ]; then echo "ok: no temporary file left"; else
    echo "FAILED: left behind: $left"; failures=$((failures + 1)); fi
[ $failures -eq 0 ]
