# JUCE compiled once per configuration into a static library that everything links,
# instead of once per executable.
function(tambrel_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS;LIBRARIES" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags ${ARG_LIBRARIES})
    target_compile_definitions(${name} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        ${ARG_DEFINITIONS})
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

find_package(PkgConfig REQUIRED)
# Debian's JUCE uses the system's zlib, libpng and libjpeg instead of bundled copies.
pkg_check_modules(TAMBREL_SYSTEM_CODECS REQUIRED IMPORTED_TARGET zlib libpng libjpeg)

# What the plug-in itself is built on (all formats, the tests of its internals).
tambrel_juce_library(tambrel_juce
    MODULES juce::juce_audio_utils juce::juce_audio_processors juce::juce_gui_extra juce::juce_dsp
    DEFINITIONS JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_JACK=0 JUCE_VST3_CAN_REPLACE_VST2=0
    LIBRARIES PkgConfig::TAMBREL_SYSTEM_CODECS)

# What the host-side programs are built on: tests that load the bundles, the renderer,
# the snapshot tool. FLAC comes from Debian's libFLAC.
pkg_check_modules(TAMBREL_FLAC REQUIRED IMPORTED_TARGET flac)
tambrel_juce_library(tambrel_host_juce
    MODULES juce::juce_audio_utils juce::juce_audio_processors juce::juce_gui_extra
    DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_USE_FLAC=1
                JUCE_USE_OGGVORBIS=0 JUCE_JACK=0
    LIBRARIES PkgConfig::TAMBREL_FLAC PkgConfig::TAMBREL_SYSTEM_CODECS)
