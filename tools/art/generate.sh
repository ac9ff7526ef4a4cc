#!/bin/sh
# Regenerates every embedded resource in resources/ from the art sources.
# Needs Debian packages: python3-numpy python3-pil python3-fonttools fonts-dejavu-core
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$here/../.." && pwd)/resources
py=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1
fonts=/usr/share/fonts/truetype/dejavu

[ -x "$py" ] || { echo "generate.sh: $py not found (apt-get install python3)" >&2; exit 1; }
missing=""
for need in numpy:python3-numpy PIL:python3-pil fontTools:python3-fonttools; do
    mod=${need%%:*}; pkg=${need#*:}
    "$py" -c "import $mod" 2>/dev/null || missing="$missing $pkg"
done
for f in DejaVuSans.ttf DejaVuSansMono.ttf DejaVuSerif.ttf; do
    [ -f "$fonts/$f" ] || { missing="$missing fonts-dejavu-core"; break; }
done
if [ -n "$missing" ]; then
    echo "generate.sh: missing Debian packages:$missing" >&2
    echo "  apt-get install$missing   (or: tools/setup-debian.sh art)" >&2
    exit 1
fi

mkdir -p "$out"
for f in DejaVuSans.ttf DejaVuSansMono.ttf DejaVuSerif.ttf; do
    cp "$fonts/$f" "$out/$f"
done
cp /usr/share/doc/fonts-dejavu-core/copyright "$out/DejaVu-LICENSE"

"$py" "$here/make_svgs.py" "$out"
cd "$here"
"$py" "$here/make_bitmaps.py" "$out"
echo "generate.sh: resources written to $out"
