# The Windows zip: the VST3 bundle, the Standalone, the renderer, the README, the documents it
# links to and the licence in one folder. Copy Tambrel.vst3 to C:\Program Files\Common Files\VST3 for hosts to find it;
# tambrel_render.exe finds the bundle beside itself.
#
#   cpack -G ZIP    in the build folder, after building (tools/build-windows.sh does both)

set(_vst3_bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:Tambrel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
install(CODE "file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}\" TYPE DIRECTORY FILES \"${_vst3_bundle}\")")
install(PROGRAMS $<TARGET_FILE:Tambrel_Standalone> DESTINATION .)
install(TARGETS tambrel_render RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Tambrel)
set(CPACK_PACKAGE_VENDOR Orlavine)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Tambrel-${PROJECT_VERSION}-windows-x64)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installer (tools/windows/installer.nsi, Debian's makensis): what the zip holds, stripped,
# with the manual, as build-windows/Tambrel-<version>-windows-x64-setup.exe.
find_program(TAMBREL_MAKENSIS makensis)
if(TAMBREL_MAKENSIS)
    set(_stage ${CMAKE_BINARY_DIR}/installer-stage)
    add_custom_target(windows_installer
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}
        COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${_stage} --strip
        COMMAND ${TAMBREL_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${_stage} -DMANUAL=${PROJECT_SOURCE_DIR}/docs
                -DOUTFILE=${CMAKE_BINARY_DIR}/Tambrel-${PROJECT_VERSION}-windows-x64-setup.exe
                ${PROJECT_SOURCE_DIR}/tools/windows/installer.nsi
        VERBATIM)
    add_dependencies(windows_installer Tambrel_VST3 Tambrel_Standalone tambrel_render)
endif()
