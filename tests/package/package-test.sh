#!/usr/bin/env bash
# Installs the way users do and finds the plug-in there as hosts do:
#  1. cmake --install with a prefix in a (scratch) home: bundles in ~/.vst3 and ~/.lv2;
#  2. the Debian package from CPack, unpacked with dpkg -x into a scratch root: its
#     dependencies cover every library its programs need, it has its copyright, changelog,
#     menu entry and icon, lintian finds no error in it, lv2ls finds the LV2 there and the
#     VST3/LV2 host tests pass on the unpacked bundles;
#  3. the installed renderers (packaged and user) render with the build tree out of reach,
#     hidden under an empty tmpfs in a mount namespace of their own.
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
expect_file "$home/.local/share/man/man1/tambrel_render.1.gz"
expect_file "$home/.local/share/applications/tambrel.desktop"
expect_file "$home/.local/share/icons/hicolor/256x256/apps/tambrel.png"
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
         "$root/usr/bin/tambrel" "$root/usr/bin/tambrel_render" \
         "$root/usr/share/doc/tambrel/copyright" "$root/usr/share/doc/tambrel/changelog.gz" \
         "$root/usr/share/man/man1/tambrel_render.1.gz" \
         "$root/usr/share/applications/tambrel.desktop" "$root/usr/share/icons/hicolor/256x256/apps/tambrel.png"; do
    expect_file "$f"
done
head -1 "$root/usr/share/doc/tambrel/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    || fail "the copyright file is not in the machine-readable format"
zcat "$root/usr/share/doc/tambrel/changelog.gz" | head -1 | grep -q "^tambrel (0.1.2) " || fail "the changelog does not start at 0.1.2"
file -b "$root/usr/share/icons/hicolor/256x256/apps/tambrel.png" | grep -q "PNG image data, 256 x 256" || fail "the icon is not a 256x256 PNG"
grep -qx "Exec=tambrel" "$root/usr/share/applications/tambrel.desktop" || fail "the menu entry does not start the Standalone"
# the renderer's manual page renders without a warning and names every option its --help names
man_text="$(MANWIDTH=100 man --warnings -l "$root/usr/share/man/man1/tambrel_render.1.gz" 2> "$scratch/man.log")"
[[ ! -s "$scratch/man.log" ]] || { cat "$scratch/man.log"; fail "the manual page renders with warnings"; }
for option in $("$build/render/tambrel_render" --help | grep -o -- '--[a-z-]*' | sort -u); do
    grep -qF -- "$option" <<< "$man_text" || fail "the manual page does not describe $option"
done

# Debian's own check of the package
lintian --fail-on error --tag-display-limit 0 "$deb" > "$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log"; fail "lintian"; }
cat "$scratch/lintian.log"
echo "lintian: no errors"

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

# 3. the installed renderers on their own
outside="$(mktemp -d /tmp/tambrel-package.XXXXXX)"
trap 'rm -rf "$outside"' EXIT
cp -a "$root" "$outside/root"
cp -a "$home" "$outside/home"
mkdir "$outside/empty-home"
if ! unshare --mount true 2> /dev/null; then
    echo "SKIPPED: no mount namespace here (needs root): the installed renderers were not run without the build tree"
    exit 0
fi
unshare --mount bash -euo pipefail -c '
    build="$1"
    outside="$2"
    fail() { echo "FAIL: $*" >&2; exit 1; }
    mount -t tmpfs tambrel-hidden-build "$build"
    [[ ! -e "$build/CMakeCache.txt" ]] || fail "the build tree is still in reach"
    packaged="$outside/root/usr/bin/tambrel_render"
    user="$outside/home/.local/bin/tambrel_render"
    HOME="$outside/empty-home" "$packaged" --make-demo "$outside/demo.wav" > /dev/null || fail "the packaged renderer cannot write the demo"
    HOME="$outside/empty-home" "$packaged" --no-progress "$outside/demo.wav" "$outside/package.wav"         || fail "the packaged renderer does not find the packaged plug-in"
    HOME="$outside/home" "$user" --no-progress "$outside/demo.wav" "$outside/user.wav"         || fail "the user-installed renderer does not find the plug-in in ~/.vst3"
    if HOME="$outside/empty-home" "$user" --no-progress "$outside/demo.wav" "$outside/none.wav" 2> "$outside/none.log"; then
        fail "rendered with no plug-in in reach"
    fi
    grep -q "plug-in not found in .*empty-home/.vst3/Tambrel.vst3" "$outside/none.log" || { cat "$outside/none.log"; fail "no message"; }
' tambrel-package "$build" "$outside"
echo "installed renderers without the build tree: ok"
