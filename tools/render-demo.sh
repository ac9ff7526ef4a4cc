#!/usr/bin/env bash
# The main job: set up, build the plug-in and render a demo through the built VST3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup-debian.sh"
"$root/tools/build.sh" Tambrel_VST3 Tambrel_LV2 Tambrel_Standalone tambrel_render

out="$root/demo"
mkdir -p "$out"
render="$root/build/render/tambrel_render"
vst3="$root/build/plugin/Tambrel_artefacts/Release/VST3/Tambrel.vst3"

"$render" --plugin "$vst3" --make-demo "$out/demo-dry.wav"
"$render" --plugin "$vst3" --set time=375 --set feedback=70 --set depth=0.6 --set mix=45 \
    --response-csv "$out/response.csv" --response-png "$out/response.png" \
    "$out/demo-dry.wav" "$out/demo-wet.wav"

cat <<MSG

Built bundles:
  VST3:       $vst3
  LV2:        $root/build/plugin/Tambrel_artefacts/Release/LV2/Tambrel.lv2
  Standalone: $root/build/plugin/Tambrel_artefacts/Release/Standalone/Tambrel
Demo:
  dry input:       $out/demo-dry.wav
  through Tambrel: $out/demo-wet.wav
  one-repeat response: $out/response.png ($out/response.csv)
MSG
