#!/usr/bin/env bash
# Installs what building, testing and rendering need, from Debian's packages only.
# With the argument "docs", also what tools/manual/make-pictures.sh needs for the manual's plots;
# with "arm64", the cross compiler, the arm64 libraries and qemu for tools/build-arm64.sh;
# with "windows", MinGW-w64, Wine and Debian's source lines for tools/windows/build-deps.sh;
# with "bench", Debian's stereo delays that bench/peers/peer_bench measures Tambrel against.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source libfftw3-dev libflac-dev libasound2-dev libfreetype-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev clang-format-14
    xvfb xauth x11-apps imagemagick fonts-dejavu-core
    lv2-dev sordi liblilv-dev lilv-utils lv2file jalv jackd2 ardour dpkg-dev file patch lintian
    libexpat1-dev libjack-jackd2-dev libhwy-dev libxtst-dev
)
if [[ "${1:-}" == docs ]]; then
    packages+=(python3-matplotlib python3-numpy)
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
    # Libraries Debian ships no MinGW build of are cross-built from Debian's own sources.
    sources=/etc/apt/sources.list.d/tambrel-deb-src.sources
    if [[ ! -f $sources && -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | "${sudo_cmd[@]}" tee "$sources" > /dev/null
        "${sudo_cmd[@]}" apt-get update -qq
    fi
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
