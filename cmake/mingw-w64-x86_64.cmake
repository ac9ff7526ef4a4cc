# Cross build for Windows x64 with Debian's MinGW-w64 (posix threads):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTAMBREL_WINDOWS_DEPS="<folders printed by tools/windows/build-deps.sh>"
# tools/build-windows.sh installs what this needs, cross-builds the libraries and builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_host}-g++-posix)
set(CMAKE_RC_COMPILER ${_host}-windres)

# The cross-built libraries: a folder each (include, lib, lib/pkgconfig).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAMBREL_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${_host} ${TAMBREL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the cross-built libraries' files and MinGW's, never the build machine's.
set(_pkgconfig /usr/${_host}/lib/pkgconfig)
foreach(_folder IN LISTS TAMBREL_WINDOWS_DEPS)
    list(APPEND _pkgconfig ${_folder}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" _pkgconfig "${_pkgconfig}")
set(ENV{PKG_CONFIG_LIBDIR} "${_pkgconfig}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# JUCE's modules are plain sources; its build tool (juceaide) runs on the build machine, so
# the build machine's JUCE package provides it.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "Debian's JUCE, build machine side")

# Debian's MinGW runtime DLLs are not on a Windows machine: link them in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test discovery and the tests run under Wine.
find_program(TAMBREL_WINE wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TAMBREL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMBREL_WINE})
endif()
