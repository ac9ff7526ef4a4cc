# Cross build for 64-bit Arm Linux with Debian's cross compiler and multiarch (:arm64) libraries:
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# tools/build-arm64.sh installs what this needs and builds.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Headers are shared between architectures; libraries and .pc files come from the arm64 folders only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# JUCE's modules are plain sources; its build tools (juceaide) run on the build machine, so
# the build machine's JUCE package provides them.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "Debian's JUCE, build machine side")

# Programs built here (JUCE's LV2 manifest helper, test discovery, tests) run under qemu.
# qemu finds the arm64 loader and libraries in the multiarch folders (libc6:arm64). With
# -L /usr/aarch64-linux-gnu (the cross toolchain's own libc) Debian's qemu 7.2 hangs at exit
# while another thread is still blocked, e.g. in sem_wait.
# The emulated core is a Cortex-A72 (Raspberry Pi 4): NEON, no SVE. qemu's default core has SVE
# and SVE2, which it emulates so slowly that the loop tests take many minutes each; the SVE
# kernels get their own short run (tools/test-arm64.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -cpu cortex-a72)

set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64 CACHE STRING "Architecture of the .deb")
