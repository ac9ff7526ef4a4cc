# Installs the plug-in bundles where hosts look for them, the Standalone and the renderer, and
# packs the same for Debian.
#
#   cmake --install build --prefix ~/.local    bundles in ~/.vst3 and ~/.lv2, programs in ~/.local/bin
#   cmake --install build --prefix /usr        bundles in /usr/lib/vst3 and /usr/lib/lv2, programs in /usr/bin
#
# A prefix inside the installing user's home counts as a user install; the bundle folders are
# then the per-user ones that hosts search.

set(_vst3_bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:Tambrel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
set(_lv2_bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:Tambrel_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")

install(CODE "
    set(_home \"\$ENV{HOME}\")
    if(_home AND NOT _home STREQUAL \"/\" AND CMAKE_INSTALL_PREFIX MATCHES \"^\${_home}(/|$)\")
        set(_vst3_dir \"\${_home}/.vst3\")
        set(_lv2_dir \"\${_home}/.lv2\")
    else()
        set(_vst3_dir \"\${CMAKE_INSTALL_PREFIX}/lib/vst3\")
        set(_lv2_dir \"\${CMAKE_INSTALL_PREFIX}/lib/lv2\")
    endif()
    file(INSTALL DESTINATION \"\${_vst3_dir}\" TYPE DIRECTORY USE_SOURCE_PERMISSIONS FILES \"${_vst3_bundle}\")
    file(INSTALL DESTINATION \"\${_lv2_dir}\" TYPE DIRECTORY USE_SOURCE_PERMISSIONS FILES \"${_lv2_bundle}\")
")

install(PROGRAMS $<TARGET_FILE:Tambrel_Standalone> DESTINATION bin RENAME tambrel)
install(TARGETS tambrel_render RUNTIME DESTINATION bin)

# Stripped when packing (CPACK_STRIP_FILES): the bundles and the Standalone are installed as
# files, which CMake's own stripping of installed targets does not reach.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE _modules \"\$ENV{DESTDIR}\${_vst3_dir}/Tambrel.vst3/*.so\" \"\$ENV{DESTDIR}\${_lv2_dir}/Tambrel.lv2/*.so\")
        foreach(_file IN LISTS _modules ITEMS \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tambrel\")
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${_file}\" RESULT_VARIABLE _stripped)
            if(NOT _stripped EQUAL 0)
                message(FATAL_ERROR \"cannot strip \${_file}\")
            endif()
        endforeach()
    endif()
")

# What a Debian system expects beside the programs: the copyright, the changelog, the
# renderer's manual page (compressed, as Debian keeps them) and a menu entry for the Standalone
# with its icon, drawn from the knob art.
set(_package_dir ${CMAKE_CURRENT_LIST_DIR}/package)
set(_changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
set(_render_man ${CMAKE_BINARY_DIR}/package/tambrel_render.1.gz)
set(_icon ${CMAKE_BINARY_DIR}/package/tambrel.png)
find_program(TAMBREL_GZIP gzip REQUIRED)
find_program(TAMBREL_CONVERT convert PATHS /usr/bin NO_DEFAULT_PATH REQUIRED) # ImageMagick's, not a stand-in
add_custom_command(OUTPUT ${_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
    COMMAND ${CMAKE_COMMAND} -E copy ${_package_dir}/changelog ${CMAKE_BINARY_DIR}/package/changelog
    COMMAND ${TAMBREL_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/package/changelog
    DEPENDS ${_package_dir}/changelog VERBATIM)
add_custom_command(OUTPUT ${_render_man}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/tambrel_render.1 ${CMAKE_BINARY_DIR}/package/tambrel_render.1
    COMMAND ${TAMBREL_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/package/tambrel_render.1
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/tambrel_render.1 VERBATIM)
add_custom_command(OUTPUT ${_icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
    COMMAND ${TAMBREL_CONVERT} ${PROJECT_SOURCE_DIR}/resources/knob_ring.png ${PROJECT_SOURCE_DIR}/resources/knob_face.png
            -composite -resize 256x256 -strip -define png:exclude-chunks=date,time ${_icon}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/knob_ring.png ${PROJECT_SOURCE_DIR}/resources/knob_face.png VERBATIM)
add_custom_target(tambrel_package_files ALL DEPENDS ${_changelog} ${_render_man} ${_icon})

install(FILES ${_package_dir}/copyright ${_changelog} DESTINATION share/doc/tambrel)
install(FILES ${_render_man} DESTINATION share/man/man1)
install(FILES ${_package_dir}/tambrel.desktop DESTINATION share/applications)
install(FILES ${_icon} DESTINATION share/icons/hicolor/256x256/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tambrel)
set(CPACK_PACKAGE_VENDOR Orlavine)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Delay plug-in (VST3, LV2, Standalone) whose repeats pass through a bubbly liquid")
set(CPACK_PACKAGE_DESCRIPTION "Every repeat of the delay is filtered by one trip through a simulated
liquid full of small gas bubbles: echoes grow darker and more smeared,
and a band above the bubbles' resonance is swallowed. Includes the
renderer tambrel_render.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orlavine <packages@orlavine.example>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orlavine.example)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
