#!/bin/sh
# The demo rendered by tambrel_render.exe under Wine equals the Linux render of the same
# settings within one step of 24-bit audio.
#   render-matches-linux.sh WINE RENDER_EXE VST3_BUNDLE LINUX_BUILD WORK
set -eu
wine=$1 render_exe=$2 bundle=$3 linux=$4 work=$5
linux_render=$linux/render/tambrel_render
compare=$linux/tests/render/render_compare_wav
linux_bundle=$linux/plugin/Tambrel_artefacts/Release/VST3/Tambrel.vst3
for f in "$linux_render" "$compare" "$linux_bundle"; do
    [ -e "$f" ] || { echo "no $f: build Linux first (tools/build.sh)"; exit 1; }
done
rm -rf "$work" && mkdir -p "$work/linux" "$work/windows"
settings="--set time=375 --set feedback=70 --set depth=0.6 --set mix=45"

"$linux_render" --plugin "$linux_bundle" --make-demo "$work/linux/demo-dry.wav"
# shellcheck disable=SC2086
"$linux_render" --no-progress --plugin "$linux_bundle" $settings "$work/linux/demo-dry.wav" "$work/linux/demo-wet.wav"

# Wine takes Windows paths (Z: is the root of this machine) on a command line
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
"$wine" "$render_exe" --plugin "$(winpath "$bundle")" --make-demo "$(winpath "$work/windows/demo-dry.wav")"
# shellcheck disable=SC2086
"$wine" "$render_exe" --no-progress --plugin "$(winpath "$bundle")" $settings \
    "$(winpath "$work/windows/demo-dry.wav")" "$(winpath "$work/windows/demo-wet.wav")"

echo "demo input:"
"$compare" "$work/linux/demo-dry.wav" "$work/windows/demo-dry.wav" 0
echo "through the plug-in:"
"$compare" "$work/linux/demo-wet.wav" "$work/windows/demo-wet.wav" 1
