#!/usr/bin/env bash
# Installs the way users do and finds the plug-in there as hosts do:
#  1. cmake --install with a prefix in a (scratch) home: bundles in ~/.vst3 and ~/.lv2;
#  2. the Debian package from CPack, unpacked with dpkg -x into a scratch root: its
#     dependencies cover every library its programs need, lv2ls finds the LV2 there and the
#     VST3/LV2 host tests pass on the unpacked bundles.
# Usage: package-test.sh BUILD_DIR HOST_TESTS
set -euo pipefail
build="$1"
host_tests="$2"
uri="https://orlavine.example/plugins/tambrel"
scratch="$build/tests/package/scratch"
rm -rf "$scratch"
mkdir -p "$scratch"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_file() { [[ -f "$1" ]] || fail "missing $1"; }

# 1. user install
home="$scratch/home"
mkdir -p "$home"
HOME="$home" cmake --install "$build" --prefix "$home/.local" > "$scratch/install.log"
expect_file "$home/.vst3/Tambrel.vst3/Contents/x86_64-linux/Tambrel.so"
expect_file "$home/.lv2/Tambrel.lv2/manifest.ttl"
expect_file "$home/.local/bin/tambrel"
expect_file "$home/.local/bin/tambrel_render"
[[ ! -e "$home/.local/lib" ]] || fail "a user install put files under $home/.local/lib"
echo "user install: ok"

# 2. the package
(cd "$build" && cpack -G DEB -B "$scratch/out") > "$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack"; }
deb="$scratch/out/tambrel_0.1.2_amd64.deb"
expect_file "$deb"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
depends_names="$(tr ',|' '\n\n' <<< "$depends" | awk '{ print $1 }')"

root="$scratch/root"
dpkg -x "$deb" "$root"
vst3="$root/usr/lib/vst3/Tambrel.vst3"
lv2="$root/usr/lib/lv2/Tambrel.lv2"
for f in "$vst3/Contents/x86_64-linux/Tambrel.so" "$lv2/libTambrel.so" "$lv2/manifest.ttl" "$lv2/dsp.ttl" \
         "$root/usr/bin/tambrel" "$root/usr/bin/tambrel_render"; do
    expect_file "$f"
done

# every shared library a packaged program or module needs comes from a package it depends on
while read -r lib; do
    path="$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ && !found { print $NF; found = 1 }')"
    [[ -n "$path" ]] || fail "$lib not found on this system"
    owner="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path")"
    package="${owner%%:*}"
    grep -qxF "$package" <<< "$depends_names" || fail "$lib (from $package) is not among the dependencies"
done < <(for f in "$vst3/Contents/x86_64-linux/Tambrel.so" "$lv2/libTambrel.so" "$root/usr/bin/tambrel" "$root/usr/bin/tambrel_render"; do
             objdump -p "$f" | awk '$1 == "NEEDED" { print $2 }'
         done | sort -u)

LV2_PATH="$root/usr/lib/lv2" lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri in $root/usr/lib/lv2"
"$root/usr/bin/tambrel_render" --help > /dev/null || fail "the packaged renderer does not run"

TAMBREL_VST3_BUNDLE="$vst3" TAMBREL_LV2_BUNDLE="$lv2" \
    "$host_tests" --gtest_filter='Vst3Contract.*:Vst3Factory.*:Lv2Bundle.*' --gtest_brief=1
echo "package: ok"
