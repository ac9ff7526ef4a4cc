# tambrel_discover_tests(TARGET ROOM [LONG pattern] [OPTIONS gtest_discover_tests options...])
#
# Registers a room's GoogleTest program with CTest, every test labelled with the room. Every
# test but those LONG matches (a GoogleTest filter pattern, e.g. "Suite.*:Other.*") also gets
# the label quick, so `ctest -L quick` runs the fast unit tests (docs/testing.md).
#
# A list value does not pass through gtest_discover_tests' PROPERTIES (it arrives split into
# separate arguments), so the second label is set by a script that CTest runs after the
# discovered tests are defined, on the list of names the discovery leaves in TEST_LIST.
function(tambrel_discover_tests target room)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "LONG" "OPTIONS")
    set(_quick_filter)
    if(arg_LONG)
        gtest_discover_tests(${target} ${arg_OPTIONS} TEST_FILTER "${arg_LONG}" PROPERTIES LABELS ${room})
        set(_quick_filter TEST_FILTER "-${arg_LONG}")
    endif()
    gtest_discover_tests(${target} ${arg_OPTIONS} ${_quick_filter} TEST_LIST ${target}_quick PROPERTIES LABELS ${room})
    set(_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_quick_label.cmake)
    file(WRITE ${_script}
         "if(${target}_quick)\n"
         "    set_tests_properties(\${${target}_quick} PROPERTIES LABELS \"${room};quick\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
endfunction()
