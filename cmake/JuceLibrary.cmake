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
