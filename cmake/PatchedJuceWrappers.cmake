# Copies of JUCE 7.0.5 plug-in wrapper sources with small fixes, made at configure time: the
# pristine files are copied into the build tree and patched there with `patch`, one unified
# diff per fix from patches/juce-7.0.5 (each says what it fixes, why and for which platforms).
# A patch that no longer applies (JUCE changed) stops configuring with its name, so the fix is
# reviewed instead of silently dropped. The installed JUCE is only read.

set(_tambrel_juce_modules ${JUCE_MODULES_DIR})
if(NOT EXISTS ${_tambrel_juce_modules}/juce_audio_processors)
    set(_tambrel_juce_modules /usr/share/juce/modules)
endif()
set(_tambrel_juce_patches ${CMAKE_CURRENT_LIST_DIR}/../patches/juce-7.0.5)
find_program(TAMBREL_PATCH patch REQUIRED)

# Writes the JUCE sources FILES (relative to the modules folder) under `root`, patched with
# PATCHES in that order, with the files the patches add; FILL pairs (placeholder value) are
# then filled in. A file is rewritten only when its text changed, so a new configure does not
# rebuild the wrapper.
function(_tambrel_patched_copy root)
    cmake_parse_arguments(arg "" "" "FILES;PATCHES;FILL" ${ARGN})
    set(work ${root}.work)
    file(REMOVE_RECURSE ${work})
    foreach(relative IN LISTS arg_FILES)
        set(file ${_tambrel_juce_modules}/${relative})
        if(NOT EXISTS ${file})
            message(FATAL_ERROR "JUCE source ${file} not found")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
        # JUCE's sources end their lines with CRLF; the patches are made against LF.
        file(READ ${file} text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE ${work}/${relative} "${text}")
    endforeach()

    foreach(name IN LISTS arg_PATCHES)
        set(patch ${_tambrel_juce_patches}/${name}.patch)
        if(NOT EXISTS ${patch})
            message(FATAL_ERROR "JUCE patch ${patch} not found")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch})
        # Checked first, so a patch that does not apply leaves no half-patched file behind.
        foreach(dryRun --dry-run "")
            execute_process(COMMAND ${TAMBREL_PATCH} ${dryRun} --batch --forward --fuzz=0 --strip=1
                                    --no-backup-if-mismatch --reject-file=- --directory=${work} --input=${patch}
                            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
            if(NOT result EQUAL 0)
                message(FATAL_ERROR "JUCE patch ${name}.patch does not apply to ${_tambrel_juce_modules}; review it:\n${output}")
            endif()
        endforeach()
    endforeach()

    file(GLOB_RECURSE written RELATIVE ${work} ${work}/*)
    foreach(relative IN LISTS written)
        file(READ ${work}/${relative} text)
        set(fill ${arg_FILL})
        while(fill)
            list(POP_FRONT fill placeholder value)
            string(REPLACE "${placeholder}" "${value}" text "${text}")
        endwhile()
        file(WRITE ${work}/${relative} "${text}")
        configure_file(${work}/${relative} ${root}/${relative} COPYONLY)
    endforeach()
    file(REMOVE_RECURSE ${work})
endfunction()

# The wrapper target gets JUCE's client source for `format` (VST3, LV2, Standalone) from an interface
# library; compile `replacement`, a patched copy, in its place.
function(_tambrel_compile_instead target format replacement)
    set(name juce_audio_plugin_client_${format}.cpp)
    get_target_property(sources juce::juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(FILTER sources INCLUDE REGEX "/juce_audio_plugin_client_${format}\\.cpp$")
    list(LENGTH sources count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "JUCE's ${format} client source is no longer one ${name}; review the patch")
    endif()
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(${target} PRIVATE ${replacement})
endfunction()

# The plug-in message thread as both wrappers include it; Windows has its own, unpatched.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(_tambrel_message_thread_patches linux-message-thread-name linux-message-thread-idle)
else()
    set(_tambrel_message_thread_patches "")
endif()

# The VST3 wrapper, compiled from a patched copy that includes a patched VST3Common.h (no
# allocation on the audio thread, blocks longer than announced run in place) and the patched
# message thread, and refuses a state larger than the plug-in takes before reading it.
function(tambrel_patch_vst3_wrapper target)
    set(root ${CMAKE_CURRENT_BINARY_DIR}/patched_juce_vst3)
    set(wrapper juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp)
    _tambrel_patched_copy(${root}
        FILES juce_audio_processors/format_types/juce_VST3Common.h
              juce_audio_plugin_client/utility/juce_LinuxMessageThread.h
              ${wrapper}
        PATCHES vst3-channel-mapping-by-reference
                vst3-oversized-block-in-place
                ${_tambrel_message_thread_patches}
                vst3-wrapper-utility-includes
                vst3-state-size-checked)
    target_include_directories(${target} BEFORE PRIVATE ${root})
    _tambrel_compile_instead(${target} VST3 ${root}/${wrapper})
endfunction()

# The LV2 wrapper, compiled from a patched copy (parameter reports, bypass, activation, scale
# points, maintainer, time position, state text, block length, class, control ports,
# presets and trigger ports) with the patched
# message thread; the maintainer's homepage is `homepage`.
function(tambrel_patch_lv2_wrapper target homepage)
    set(root ${CMAKE_CURRENT_BINARY_DIR}/patched_juce_lv2)
    set(client juce_audio_plugin_client/LV2/juce_LV2_Client.cpp)
    _tambrel_patched_copy(${root}
        FILES juce_audio_plugin_client/utility/juce_LinuxMessageThread.h
              ${client}
        PATCHES ${_tambrel_message_thread_patches}
                lv2-report-parameter-values
                lv2-enabled-port-on-change
                lv2-bypass-not-a-property
                lv2-activate-after-deactivate
                lv2-scale-points-plain-units
                lv2-maintainer-homepage
                lv2-time-position-kept
                lv2-settings-at-activation
                state-string-check
                lv2-damaged-state-ignored
                lv2-block-length-checked
                lv2-plugin-class
                lv2-control-ports
                lv2-trigger-ports
        FILL @TAMBREL_LV2_HOMEPAGE@ ${homepage})
    target_include_directories(${target} BEFORE PRIVATE ${root})
    _tambrel_compile_instead(${target} LV2 ${root}/${client})
endfunction()

# The Standalone application, compiled from a patched copy that ignores a damaged saved state
# and sets a damaged settings file aside unread (the plug-in supplies the check).
function(tambrel_patch_standalone_wrapper target)
    set(root ${CMAKE_CURRENT_BINARY_DIR}/patched_juce_standalone)
    set(client juce_audio_plugin_client/juce_audio_plugin_client_Standalone.cpp)
    _tambrel_patched_copy(${root}
        FILES ${client}
              juce_audio_plugin_client/Standalone/juce_StandaloneFilterApp.cpp
              juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h
        PATCHES state-string-check
                standalone-utility-includes
                standalone-damaged-state-ignored
                standalone-settings-checked)
    target_include_directories(${target} BEFORE PRIVATE ${root})
    _tambrel_compile_instead(${target} Standalone ${root}/${client})
endfunction()
