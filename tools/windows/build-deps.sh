#!/usr/bin/env bash
# Cross-builds, from Debian's own sources, the static libraries the Windows x64 build links and
# Debian ships no MinGW package of: libpng, libjpeg-turbo, FFTW (single and double precision),
# libFLAC, Expat, Highway and GoogleTest. Each goes to its own folder in a cache outside the
# clone, named after its source version, flags and the compiler, and is reused by every later
# build on this machine; a new version of one rebuilds only that one.
# Prints the folders as a CMake list (separated by ';').
set -euo pipefail
host=x86_64-w64-mingw32
cache_root="${TAMBREL_DEPS_CACHE:-/var/cache/tambrel}/$host"
jobs="${TAMBREL_JOBS:-$(nproc)}"
toolchain="$(cd "$(dirname "$0")/../.." && pwd)/cmake/mingw-w64-x86_64.cmake"
mkdir -p "$cache_root"

# Source versions the archive offers, newest first (the newest listed is not always served).
source_versions() { apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -rV | uniq; }

mingw_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib

work=$(mktemp -d "$cache_root/.work.XXXXXX")
chmod 755 "$work"  # apt-get source downloads as its own user
trap 'rm -rf "$work"' EXIT
log="$work/build.log"
run() { "$@" >> "$log" 2>&1 || { tail -40 "$log" >&2; echo "failed: $*" >&2; exit 1; }; }

source_of() {  # unpacks Debian's source of package $1 into $work and prints its folder ($2*)
    local version
    for version in $(source_versions "$1"); do
        if (cd "$work" && apt-get source -qq "$1=$version" >> "$log" 2>&1); then
            find "$work" -mindepth 1 -maxdepth 1 -type d -name "$2*" | head -1
            return
        fi
    done
    tail -20 "$log" >&2
    echo "apt-get source $1 failed for every version offered: is a deb-src line set up (tools/setup-debian.sh windows)?" >&2
    exit 1
}

cmake_configure() {  # source folder, install prefix, extra cmake arguments
    local src=$1 prefix=$2
    shift 2
    rm -rf "$work/cmake-build"
    run cmake -S "$src" -B "$work/cmake-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
}
cmake_install() {
    run cmake --build "$work/cmake-build" -j "$jobs"
    run cmake --install "$work/cmake-build"
}
cmake_build() { cmake_configure "$@" && cmake_install; }

# Each library: name, the Debian source package (or a local folder) and the flags its folder
# depends on; build_<name> installs into the folder given.
build_png() {
    local src
    src=$(source_of libpng1.6 libpng1.6)
    (cd "$src" && run ./configure --host=$host --prefix="$1" --enable-static --disable-shared \
         CPPFLAGS="-I/usr/$host/include" LDFLAGS="-L/usr/$host/lib" && run make -j"$jobs" && run make install)
}
build_jpeg() {
    local src
    src=$(source_of libjpeg-turbo libjpeg-turbo)
    cmake_build "$src" "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    # JUCE defines JPEG_INTERNALS and so includes the library's internal header too.
    cp "$src/jpegint.h" "$1/include/"
    # JUCE reads the headers inside a namespace of its own and needs `boolean` declared there,
    # also after <windows.h> declared the same type globally (rpcndr.h). Redeclaring the same
    # typedef is allowed, so the guard goes.
    sed -i -z 's|#ifndef __RPCNDR_H__[^\n]*\ntypedef unsigned char boolean;\n#endif|typedef unsigned char boolean;|' \
        "$1/include/jconfig.h"
    grep -qx 'typedef unsigned char boolean;' "$1/include/jconfig.h"
}
# The loop's single-precision transforms are the hot ones; the designer's double-precision
# ones run off the audio thread, so their AVX2 codelets are not worth their build time.
fftw_simd_float="--enable-sse2 --enable-avx2"
fftw_simd_double="--enable-sse2"
build_fftw() {
    local src precision flags
    src=$(source_of fftw3 fftw)
    for precision in float double; do
        flags=(--host=$host --prefix="$1" --enable-static --disable-shared --with-our-malloc
               --disable-fortran --disable-doc)
        if [[ $precision == float ]]; then flags+=(--enable-float $fftw_simd_float); else flags+=($fftw_simd_double); fi
        mkdir -p "$work/fftw-$precision"
        (cd "$work/fftw-$precision" && run "$src/configure" "${flags[@]}" && run make -j"$jobs" && run make install)
    done
}
build_flac() {
    cmake_build "$(source_of flac flac)" "$1" -DWITH_OGG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DBUILD_CXXLIBS=OFF
}
build_expat() {
    cmake_configure "$(source_of expat expat)/expat" "$1" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
        -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
    # Debian's security fixes test `XML_DTD == 1`; CMake's generated header defines it empty.
    sed -i -E 's/^#define (XML_DTD|XML_NS)$/#define \1 1/' "$work/cmake-build/expat_config.h"
    cmake_install
}
build_hwy() {
    cmake_build "$(source_of highway highway)" "$1" -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF \
        -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_INSTALL=ON -DHWY_WARNINGS_ARE_ERRORS=OFF
}
build_gtest() {
    cmake_build /usr/src/googletest "$1" -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=OFF
}

libraries=(
    "png    $(source_versions libpng1.6 | paste -sd,)"
    "jpeg   $(source_versions libjpeg-turbo | paste -sd,)"
    "fftw   $(source_versions fftw3 | paste -sd,) $fftw_simd_float / $fftw_simd_double"
    "flac   $(source_versions flac | paste -sd,)"
    "expat  $(source_versions expat | paste -sd,)"
    "hwy    $(source_versions highway | paste -sd,)"
    "gtest  $(dpkg-query -W -f='${Version}' libgtest-dev)"
)
prefixes=()
for entry in "${libraries[@]}"; do
    read -r name what <<< "$entry"
    [[ -n "${what// /}" ]] || { echo "no Debian source of $name: is a deb-src line set up (tools/setup-debian.sh windows)?" >&2; exit 1; }
    # the folder's name changes with the sources, the flags, the compiler and the recipe
    key=$(printf '%s\n' "$what" "$mingw_version" "$(declare -f "build_$name")" | sha256sum | cut -c1-16)
    prefix="$cache_root/$name-$key"
    if [[ ! -f "$prefix/.complete" ]]; then
        echo "cross-building $name for $host into $prefix" >&2
        start=$SECONDS
        rm -rf "$prefix.partial"
        mkdir -p "$prefix.partial"
        "build_$name" "$prefix.partial"
        # Installed files that name their folder (pkg-config, CMake, libtool) name the final one.
        grep -rlIF "$prefix.partial" "$prefix.partial" | xargs -r sed -i "s|$prefix.partial|$prefix|g"
        touch "$prefix.partial/.complete"
        rm -rf "$prefix"
        mv "$prefix.partial" "$prefix"
        echo "  $name took $((SECONDS - start)) s" >&2
        rm -rf "${work:?}"/* && : > "$log"
    fi
    prefixes+=("$prefix")
done
(IFS=';'; echo "${prefixes[*]}")
