#!/usr/bin/env bash
# Configures and builds into build/ (Release, ccache). Extra arguments are build targets.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${TAMBREL_JOBS:-$(nproc)}"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release > "$root/build.configure.log" 2>&1 \
    || { cat "$root/build.configure.log"; exit 1; }
cmake --build "$root/build" -j "$jobs" ${@:+--target "$@"}
