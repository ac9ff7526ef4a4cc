#!/usr/bin/env bash
# Regenerates every picture of the manual (docs/images/*.png) from the current build: the
# panel from the snapshot tool, the response sweeps, the water's curves, the repeats of a click
# and the factory presets' responses from the renderer. Installs what it needs
# (tools/setup-debian.sh docs), builds the renderer and the snapshot tool, and uses a scratch
# data folder so the user's own presets never appear. Arguments go to pictures.py:
# `--only pingpong ducking` redraws just those (the panel is always taken again).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/docs/images"

"$root/tools/setup-debian.sh" docs
TAMBREL_JOBS="${TAMBREL_JOBS:-2}" "$root/tools/build.sh" tambrel_render tambrel_snapshot

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
mkdir -p "$out" "$work/shots"

xvfb-run -a -s "-screen 0 2560x1600x24" "$root/build/tools/snapshot/tambrel_snapshot" \
    --out "$work/shots" --widths 896 --prefix panel
cp "$work/shots/panel_896.png" "$out/panel.png"
echo "wrote $out/panel.png"

# Debian's python3 with its matplotlib, whatever python3 comes first on PATH.
report="$(/usr/bin/python3 "$root/tools/manual/pictures.py" \
    --render "$root/build/render/tambrel_render" --work "$work" --out "$out" "$@")"
echo "$report"
written=("$out/panel.png")
while read -r word path; do
    if [[ $word == wrote ]]; then
        written+=("$path")
    fi
done <<< "$report"

# 256-colour palettes keep the repository small; ImageMagick's own convert, not a stand-in.
# Only the pictures drawn now: converting one again changes its pixels.
for picture in "${written[@]}"; do
    /usr/bin/convert "$picture" -dither FloydSteinberg -colors 256 "PNG8:$picture"
done
du -h "${written[@]}"
