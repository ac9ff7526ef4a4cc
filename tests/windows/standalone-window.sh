#!/bin/sh
# Tambrel.exe under Wine opens its window with the whole panel drawn; the window is grabbed to
# WORK/standalone.png for a look.
#   standalone-window.sh WINE STANDALONE_EXE WORK
set -eu
wine=$1 exe=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
wineserver="$(dirname "$wine")/wineserver"
"$wine" "$exe" > "$work/standalone.log" 2>&1 &
trap '"$wineserver" -k 2> /dev/null || true' EXIT

window=
tries=0
while [ -z "$window" ] && [ $tries -lt 60 ]; do
    sleep 1
    tries=$((tries + 1))
    window=$(xwininfo -root -tree | awk '/"Tambrel": \("tambrel.exe"/ { print $1; exit }')
done
[ -n "$window" ] || { echo "no Tambrel window after 60 s"; cat "$work/standalone.log"; exit 1; }
sleep 3 # the first paint, the response curve from the design thread
import -window "$window" "$work/standalone.png"

size=$(identify -format '%w %h' "$work/standalone.png")
colours=$(identify -format '%k' "$work/standalone.png")
echo "window $window: $size pixels, $colours colours: $work/standalone.png"
set -- $size
# the panel at its default size, painted with its art (an empty window has a handful of colours)
[ "$1" -ge 900 ] && [ "$2" -ge 500 ] && [ "$colours" -ge 2000 ]
