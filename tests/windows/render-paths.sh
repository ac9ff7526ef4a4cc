#!/bin/sh
# tambrel_render.exe under Wine with the path forms Windows users type: network paths (UNC and
# \\?\UNC\), the device namespace (\\.\), device names (CON, PRN, NUL, COM1, LPT1, any case,
# any extension), drive-relative and rooted forms, \\?\, forward slashes, "..", trailing dots,
# paths over 260 characters, names up to 255 characters, a parent that is a file. The current
# folder is C:\tp, which holds the input in.wav. For each case: the exit code, the message,
# that the input is unchanged, that the roots of drive C: and Z: (the Linux side of the Wine
# prefix and /) gained nothing, that C:\tp gained only the file the case writes, and that no
# temporary file is left.
#   render-paths.sh WINE RENDER_EXE VST3_BUNDLE
set -eu
wine=$1 render_exe=$2 bundle=$3
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
export WINEDEBUG=-all
"$wine" cmd /c exit > /dev/null 2>&1 || true # makes the prefix on first use
drive_c=${WINEPREFIX:-$HOME/.wine}/drive_c
[ -d "$drive_c" ] || { echo "FAILED: no drive C: at $drive_c"; exit 1; }
work=$drive_c/tp
marker=$drive_c/../tp-marker # in the prefix, on no drive
said=$drive_c/../tp-said
rm -rf "$work" && mkdir -p "$work/sub"
cd "$work"
"$wine" "$render_exe" --make-demo 'C:\tp\in.wav' > /dev/null
before_input=$(cksum < in.wav)
plugin=$(winpath "$bundle")
failures=0
long=$(printf 'x%.0s' $(seq 246))   # 250 characters with ".wav"
longest=$(printf 'y%.0s' $(seq 251)) # 255
deep=$(printf 'folder-with-a-long-name-%s\\' 1 2 3 4 5 6 7 8 9 10 11)

roots() { ls -A "$drive_c"; echo ---; ls -A /; }

# check NAME EXIT REGEX WRITES OUTPUT [INPUT]: WRITES is the file (relative to C:\tp) the case
# must leave, or "-".
check() {
    name=$1 expect_exit=$2 expect=$3 writes=$4 output=$5 input=${6:-in.wav}
    roots_before=$(roots)
    touch "$marker"
    set +e
    "$wine" "$render_exe" --no-progress --plugin "$plugin" "$input" "$output" > "$said" 2>&1
    code=$?
    set -e
    message=$(tr -d '\r' < "$said")
    problems=""
    [ "$code" -eq "$expect_exit" ] || problems="$problems exit $code, expected $expect_exit;"
    printf '%s' "$message" | grep -Eq -- "$expect" || problems="$problems message does not match \"$expect\";"
    [ "$(cksum < in.wav)" = "$before_input" ] || problems="$problems the input changed;"
    [ "$(roots)" = "$roots_before" ] || problems="$problems a drive root changed: $(roots | tr '\n' ' ');"
    new=$(cd "$work" && find . -newer "$marker" ! -type d | sed 's|^\./||')
    if [ "$writes" = "-" ]; then
        [ -z "$new" ] || problems="$problems wrote $new;"
    else
        [ "$new" = "$writes" ] || problems="$problems wrote \"$new\", expected \"$writes\";"
        [ "$(wc -c < "$work/$writes" 2> /dev/null || echo 0)" -gt 100000 ] || problems="$problems $writes is not the render;"
        rm -f "$work/$writes"
    fi
    left=$(find "$drive_c" -maxdepth 1 -name '.*_temp*'; find "$work" -name '.*_temp*')
    [ -z "$left" ] || problems="$problems left $left;"
    if [ -z "$problems" ]; then
        printf 'ok: %s (exit %s: %s)\n' "$name" "$code" "$message"
    else
        printf 'FAILED: %s:%s said: %s\n' "$name" "$problems" "$message"
        failures=$((failures + 1))
    fi
}

# Network paths: used as they are; a share that is not there is refused with the system's
# reason, never re-rooted onto the current drive.
check "absent server" 2 'cannot write \\\\nosuchserver\\share\\dir\\x.wav: ' - '\\nosuchserver\share\dir\x.wav'
check "absent server, \\\\?\\UNC form" 2 'cannot write \\\\\?\\UNC\\nosuchserver\\share\\x.wav: ' - '\\?\UNC\nosuchserver\share\x.wav'
check "administrative share on localhost" 2 'cannot write \\\\localhost\\C\$\\tp\\x.wav: ' - '\\localhost\C$\tp\x.wav'
check "input on an absent share" 1 '(cannot read|input file not found:) \\\\nosuchserver\\share\\in.wav' - out.wav '\\nosuchserver\share\in.wav'
check "absent drive" 2 'cannot write Q:\\x.wav: ' - 'Q:\x.wav'

# The device namespace: \\.\C:\... is the same file as C:\...
check "\\\\.\\ form of the input" 2 'output would overwrite the input: \\\\\.\\C:\\tp\\in.wav is the same file as C:\\tp\\in.wav' - '\\.\C:\tp\in.wav'
check "\\\\.\\ form of a new file" 0 'wrote \\\\\.\\C:\\tp\\new.wav ' new.wav '\\.\C:\tp\new.wav'
check "\\\\.\\ form as the input" 0 'wrote C:\\tp\\out.wav ' out.wav out.wav '\\.\C:\tp\in.wav'

# Device names, refused before anything is rendered, in any case, with any extension.
for device in PRN LPT1 prn.wav lpt1.wav NUL nul.wav AUX aux.tar COM1 com1.wav Con 'con .wav' 'NUL.' CONOUT\$ sub\\LPT9.wav; do
    upper=$(printf '%s' "$device" | sed 's/.*\\//; s/[ .].*//; s/\$/\\$/' | tr a-z A-Z)
    check "device name $device" 2 "the output .* is the device $upper, not a regular file" - "$device"
done
check "\\\\.\\NUL" 2 'the output \\\\\.\\NUL is the device NUL, not a regular file' - '\\.\NUL'
check "device name as the input" 1 'the input .*\\tp\\aux.wav is the device AUX, not a regular file' - out.wav aux.wav

# Forms that held before, kept held.
check "input by another case" 2 'output would overwrite the input' - 'C:\TP\IN.WAV'
check "trailing dots" 2 'output would overwrite the input' - 'in.wav...'
check "\\\\?\\ form" 2 'output would overwrite the input' - '\\?\C:\tp\in.wav'
check "forward slashes" 2 'output would overwrite the input' - 'C:/tp/in.wav'
check "forward slashes, new file" 0 'wrote C:\\tp\\fs.wav ' fs.wav 'C:/tp/fs.wav'
check "dot dot" 2 'output would overwrite the input' - 'sub\..\in.wav'
check "drive-relative" 2 'output would overwrite the input' - 'C:in.wav'
check "rooted" 2 'output would overwrite the input' - '\tp\in.wav'
check "parent is a file" 2 'cannot write C:\\tp\\in.wav\\x.wav: ' - 'in.wav\x.wav'
check "path over 260 characters" 0 'wrote C:\\tp\\folder-with-a-long-name-1\\.*\\out.wav ' \
    "$(printf '%s' "$deep" | tr '\\' /)out.wav" "C:\\tp\\${deep}out.wav"

# Names up to 255 characters: the temporary name beside them is never longer.
check "name of 250 characters" 0 "wrote C:\\\\tp\\\\$long.wav " "$long.wav" "$long.wav"
printf 'old' > "$longest.wav"
check "name of 255 characters, replaced" 0 "wrote C:\\\\tp\\\\$longest.wav " "$longest.wav" "$longest.wav"

[ $failures -eq 0 ]
