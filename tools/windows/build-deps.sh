#!/usr/bin/env bash
# Cross-builds, from Debian's own sources, the static libraries the Windows x64 build links and
# Debian ships no MinGW package of: libpng, libjpeg-turbo, FFTW (single and double precision)
# libFLAC and GoogleTest. They go to a cache outside the clone, one folder per source version and
# flags, reused by every later build on this machine. Prints the prefix to use.
set -euo pipefail
host=x86_64-w64-mingw32
cache_root="${TAMBREL_DEPS_CACHE:-/var/cache/tambrel}/$host"
jobs="${TAMBREL_JOBS:-$(nproc)}"
mkdir -p "$cache_root"

# Source versions the archive offers, newest first (the newest listed is not always served).
source_versions() { apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -rV | uniq; }

# Everything one configuration of the dependencies depends on, so a change makes a new folder.
png_version=$(source_versions libpng1.6 | paste -sd,)
jpeg_version=$(source_versions libjpeg-turbo | paste -sd,)
fftw_version=$(source_versions fftw3 | paste -sd,)
flac_version=$(source_versions flac | paste -sd,)
[[ -n "$png_version" && -n "$jpeg_version" && -n "$fftw_version" && -n "$flac_version" ]] \
    || { echo "no Debian sources of libpng1.6, libjpeg-turbo or fftw3: is a deb-src line set up (tools/setup-debian.sh windows)?" >&2; exit 1; }
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev)
mingw_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
# The loop's single-precision transforms are the hot ones; the designer's double-precision
# ones run off the audio thread, so their AVX2 codelets are not worth their build time.
fftw_simd_float="--enable-sse2 --enable-avx2"
fftw_simd_double="--enable-sse2"
key=$(printf '%s\n' 3 "$png_version" "$jpeg_version" "$fftw_version" "$flac_version" "$gtest_version" "$mingw_version" "$fftw_simd_float" "$fftw_simd_double" \
      | sha256sum | cut -c1-16)
prefix="$cache_root/$key"
if [[ -f "$prefix/.complete" ]]; then
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d "$cache_root/.work.XXXXXX")
chmod 755 "$work"  # apt-get source downloads as its own user
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix.partial"
mkdir -p "$prefix.partial"
stage="$prefix.partial"
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
toolchain="$(cd "$(dirname "$0")/../.." && pwd)/cmake/mingw-w64-x86_64.cmake"
log="$work/build.log"
run() { "$@" >> "$log" 2>&1 || { tail -40 "$log" >&2; echo "failed: $*" >&2; exit 1; }; }

source_of() {  # unpacks Debian's source of package $1 into $work and prints its folder
    local version
    for version in $(source_versions "$1"); do
        if (cd "$work" && apt-get source -qq "$1=$version" >> "$log" 2>&1); then
            find "$work" -mindepth 1 -maxdepth 1 -type d -name "$2*" | head -1
            return
        fi
    done
    tail -20 "$log" >&2
    echo "apt-get source $1 failed for every version offered" >&2
    exit 1
}

echo "cross-building libpng, libjpeg-turbo, FFTW, libFLAC and GoogleTest for $host into $prefix" >&2

src=$(source_of libpng1.6 libpng1.6)
(cd "$src" && run ./configure --host=$host --prefix="$stage" --enable-static --disable-shared \
     CPPFLAGS="-I/usr/$host/include" LDFLAGS="-L/usr/$host/lib" && run make -j"$jobs" && run make install)

src=$(source_of libjpeg-turbo libjpeg-turbo)
run cmake -S "$src" -B "$work/jpeg" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$stage" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
run cmake --build "$work/jpeg" -j "$jobs"
run cmake --install "$work/jpeg"
# JUCE defines JPEG_INTERNALS and so includes the library's internal header too.
cp "$src/jpegint.h" "$stage/include/"

src=$(source_of fftw3 fftw)
for precision in float double; do
    flags=(--host=$host --prefix="$stage" --enable-static --disable-shared --with-our-malloc
           --disable-fortran --disable-doc)
    if [[ $precision == float ]]; then flags+=(--enable-float $fftw_simd_float); else flags+=($fftw_simd_double); fi
    mkdir -p "$work/fftw-$precision"
    (cd "$work/fftw-$precision" && run "$src/configure" "${flags[@]}" && run make -j"$jobs" && run make install)
done

src=$(source_of flac flac)
run cmake -S "$src" -B "$work/flac" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF -DWITH_OGG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DBUILD_CXXLIBS=OFF
run cmake --build "$work/flac" -j "$jobs"
run cmake --install "$work/flac"

run cmake -S /usr/src/googletest -B "$work/gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=OFF
run cmake --build "$work/gtest" -j "$jobs"
run cmake --install "$work/gtest"

touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
echo "$prefix"
