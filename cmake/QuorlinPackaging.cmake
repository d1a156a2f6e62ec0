# Installation and the Debian package.
#
# The programs look for their settings file beside themselves and keep their data beside
# themselves when that folder is writable (the portable layout). An installed copy keeps the
# real programs and Quorlin2.ini together in a private folder (libexec/quorlin2); bin holds
# small wrappers that start them with the per-user data folder, so an installed program never
# writes next to itself, not even when run by root.
include(GNUInstallDirs)

set(QUORLIN_PRIVATE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/quorlin2)
file(RELATIVE_PATH QUORLIN_BIN_TO_PRIVATE /${CMAKE_INSTALL_BINDIR} /${QUORLIN_PRIVATE_DIR})

set(quorlin_programs quorlin2-cli)
if(QUORLIN_BUILD_UI)
    list(PREPEND quorlin_programs Quorlin2 update)
endif()

install(TARGETS ${quorlin_programs} RUNTIME DESTINATION ${QUORLIN_PRIVATE_DIR} COMPONENT quorlin2)
install(FILES ${CMAKE_SOURCE_DIR}/src/base/Quorlin2.ini DESTINATION ${QUORLIN_PRIVATE_DIR} COMPONENT quorlin2)

# In the private folder the update program keeps its own name `update`, where the main program
# looks for it; on the shared PATH that name is too general, so its start script is quorlin2-update.
foreach(program IN LISTS quorlin_programs)
    set(QUORLIN_WRAPPED_PROGRAM ${program})
    set(command_name ${program})
    if(program STREQUAL "update")
        set(command_name quorlin2-update)
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/packaging/program-wrapper.sh.in
                   ${CMAKE_BINARY_DIR}/packaging/bin/${command_name} @ONLY)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/bin/${command_name} DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT quorlin2)
endforeach()

if(QUORLIN_BUILD_UI)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/quorlin2.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            COMPONENT quorlin2)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/quorlin2.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT quorlin2)
endif()

# CPack: `cpack -G DEB` in the build folder (scripts/build-deb.sh does the whole job).
set(CPACK_PACKAGE_NAME quorlin2)
set(CPACK_PACKAGE_VENDOR "Quorlin2")
set(CPACK_PACKAGE_CONTACT "Quorlin2 maintainers <maintainers@quorlin2.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Copies wholesale marketplace offers into seller-tool data packages")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorlin2 keeps a list of marketplace offer addresses in groups, downloads the checked offers \
through the data service, and writes them with their pictures into data packages for the Taobao \
and Alibaba seller tools.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorlin2)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorlin2.example")
# dpkg-shlibdeps names the libraries the programs link; the rest are what they use at run time
# without linking it: the Chinese fonts of every window, the SVG icon engine that draws the
# program's icon, and Qt's own Chinese texts.
find_program(QUORLIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUORLIN_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, libqt6svg6, qt6-translations-l10n")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6widgets6, libqt6gui6, libqt6network6, libqt6core6, libqt6keychain1, libsqlcipher0, libcurl4, libssl3, libstdc++6, libc6, fonts-noto-cjk, libqt6svg6, qt6-translations-l10n")
endif()
include(CPack)
