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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tambrel)
set(CPACK_PACKAGE_VENDOR Orlavine)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Delay plug-in (VST3, LV2, Standalone) whose repeats pass through a bubbly liquid")
set(CPACK_PACKAGE_DESCRIPTION "Every repeat of the delay is filtered by one trip through a simulated liquid full of small
gas bubbles: echoes grow darker and more smeared, and a band above the bubbles' resonance is
swallowed. Includes the renderer tambrel_render.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER Orlavine)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orlavine.example)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
