include(${CMAKE_CURRENT_LIST_DIR}/JuceLibrary.cmake)

find_package(PkgConfig REQUIRED)
# Debian's JUCE uses the system's zlib, libpng and libjpeg instead of bundled copies.
pkg_check_modules(TAMBREL_SYSTEM_CODECS REQUIRED IMPORTED_TARGET zlib libpng libjpeg)

# What the plug-in itself is built on (all formats, the tests of its internals).
tambrel_juce_library(tambrel_juce
    MODULES juce::juce_audio_utils juce::juce_audio_processors juce::juce_gui_extra juce::juce_dsp
    DEFINITIONS JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_JACK=0 JUCE_VST3_CAN_REPLACE_VST2=0
    LIBRARIES PkgConfig::TAMBREL_SYSTEM_CODECS)
# The Standalone offers JACK beside ALSA. JUCE opens libjack only when it lists the audio
# systems, so nothing links it and the Standalone starts without it; the headers come from
# libjack-jackd2-dev. Only the device module reads the switch, so it is turned on there alone
# and every other unit builds as before.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    get_target_property(_tambrel_device_sources juce::juce_audio_devices INTERFACE_JUCE_MODULE_SOURCES)
    set_source_files_properties(${_tambrel_device_sources} TARGET_DIRECTORY tambrel_juce
        PROPERTIES COMPILE_OPTIONS "-UJUCE_JACK;-DJUCE_JACK=1")
endif()

# What the host-side programs are built on: tests that load the bundles, the renderer,
# the snapshot tool. FLAC comes from Debian's libFLAC.
pkg_check_modules(TAMBREL_FLAC REQUIRED IMPORTED_TARGET flac)
if(WIN32)
    # the cross-built libFLAC is a static library, built with MinGW's stack protector
    set_property(TARGET PkgConfig::TAMBREL_FLAC APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FLAC__NO_DLL)
    set_property(TARGET PkgConfig::TAMBREL_FLAC APPEND PROPERTY INTERFACE_LINK_LIBRARIES ssp)
endif()
tambrel_juce_library(tambrel_host_juce
    MODULES juce::juce_audio_utils juce::juce_audio_processors juce::juce_gui_extra
    DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_USE_FLAC=1
                JUCE_USE_OGGVORBIS=0 JUCE_JACK=0
    LIBRARIES PkgConfig::TAMBREL_FLAC PkgConfig::TAMBREL_SYSTEM_CODECS)
