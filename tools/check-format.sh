#!/usr/bin/env bash
# Fails, naming the files, when tracked C++ is not formatted as .clang-format says.
# With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
command -v "$format" > /dev/null || { echo "clang-format-14 is missing (tools/setup-debian.sh installs it)" >&2; exit 2; }
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.c')
if [[ "${1:-}" == --fix ]]; then
    "$format" -i "${files[@]}"
    exit 0
fi
"$format" --dry-run --Werror "${files[@]}"
