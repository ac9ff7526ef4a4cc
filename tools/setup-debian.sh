#!/usr/bin/env bash
# Installs what building, testing and rendering need, from Debian's packages only.
# With the argument "docs", also what tools/manual/make-pictures.sh needs for the manual's plots;
# with "art", what tools/art/generate.sh needs to draw resources/;
# with "arm64", the cross compiler, the arm64 libraries and qemu for tools/build-arm64.sh;
# with "windows", MinGW-w64 and Wine for tools/windows/build-deps.sh;
# with "bench", Debian's stereo delays that bench/peers/peer_bench measures Tambrel against.
# Always adds Debian's source lines and unpacks Debian's source of Highway for the native build.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source libfftw3-dev libflac-dev libasound2-dev libfreetype-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev clang-format-14
    xvfb xauth x11-apps imagemagick fonts-dejavu-core
    lv2-dev sordi liblilv-dev lilv-utils lv2file jalv jackd2 ardour dpkg-dev file patch lintian valgrind
    libexpat1-dev libjack-jackd2-dev libhwy-dev libxtst-dev
)
if [[ "${1:-}" == docs ]]; then
    packages+=(python3-matplotlib python3-numpy)
fi
if [[ "${1:-}" == art ]]; then
    packages+=(python3-numpy python3-pil python3-fonttools)
fi
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
if [[ "${1:-}" == arm64 ]]; then
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        "${sudo_cmd[@]}" dpkg --add-architecture arm64
    fi
    packages+=(crossbuild-essential-arm64 qemu-user)
    for p in libc6 libfftw3-dev libhwy-dev libflac-dev libasound2-dev libfreetype-dev zlib1g-dev libpng-dev libjpeg-dev \
             libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libgtest-dev libgmock-dev liblilv-dev \
             libexpat1-dev libjack-jackd2-dev libxtst-dev; do
        packages+=("$p:arm64")
    done
fi
if [[ "${1:-}" == windows ]]; then
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev x11-utils nsis)
fi
# Debian's sources: the libraries Debian ships no MinGW build of are cross-built from them, and
# the native build compiles Highway's target choice from its source (dsp/CMakeLists.txt).
sources=/etc/apt/sources.list.d/tambrel-deb-src.sources
if [[ ! -f $sources && -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | "${sudo_cmd[@]}" tee "$sources" > /dev/null
    "${sudo_cmd[@]}" apt-get update -qq
fi

if [[ "${1:-}" == bench ]]; then
    packages+=(guitarix-lv2 calf-plugins lsp-plugins-lv2 linux-perf)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's source of the installed Highway, once per version, in a cache outside the clone: the
# native build compiles its hwy/targets.cc (the shared library's load-time timer probe stops
# valgrind). Same upstream version as the headers, the installed Debian revision if served.
hwy_version=$(dpkg-query -W -f='${Version}' "libhwy-dev:$(dpkg --print-architecture)")
hwy_upstream=${hwy_version#*:}
hwy_upstream=${hwy_upstream%-*}
hwy_dir="${TAMBREL_DEPS_CACHE:-/var/cache/tambrel}/src/highway-$hwy_upstream"
if [[ "$(cat "$hwy_dir/.debian-version" 2>/dev/null)" != "$hwy_version" ]]; then
    "${sudo_cmd[@]}" mkdir -p "$(dirname "$hwy_dir")"
    work=$("${sudo_cmd[@]}" mktemp -d "$(dirname "$hwy_dir")/.work.XXXXXX")
    "${sudo_cmd[@]}" chmod 755 "$work"  # apt-get source downloads as its own user
    got=""
    for v in "$hwy_version" $(apt-cache showsrc highway | awk '/^Version:/ { print $2 }' | sort -rV | uniq); do
        [[ $v == "$hwy_version" || ( ${v#*:} == "$hwy_upstream"-* ) ]] || continue
        if (cd "$work" && "${sudo_cmd[@]}" apt-get source -qq "highway=$v" > "$work/log" 2>&1); then
            got=$v
            break
        fi
    done
    if [[ -z $got ]]; then
        cat "$work/log" >&2
        echo "apt-get source highway $hwy_upstream failed: is a deb-src line set up?" >&2
        "${sudo_cmd[@]}" rm -rf "$work"
        exit 1
    fi
    "${sudo_cmd[@]}" rm -rf "$hwy_dir"
    "${sudo_cmd[@]}" mv "$work/highway-$hwy_upstream" "$hwy_dir"
    echo "$hwy_version" | "${sudo_cmd[@]}" tee "$hwy_dir/.debian-version" > /dev/null
    "${sudo_cmd[@]}" rm -rf "$work"
    echo "Debian's Highway source $got in $hwy_dir"
fi
