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
# The settings file an administrator may edit. Installed into the system (prefix /usr) it lives in
# /etc/quorlin2 as the package's conffile, and the private folder points at it, so the programs
# read it where they always look: beside themselves. Any other prefix keeps it beside them.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    install(FILES ${CMAKE_SOURCE_DIR}/src/base/Quorlin2.ini DESTINATION /etc/quorlin2 COMPONENT quorlin2)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/link)
    file(CREATE_LINK /etc/quorlin2/Quorlin2.ini ${CMAKE_BINARY_DIR}/packaging/link/Quorlin2.ini SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/link/Quorlin2.ini DESTINATION ${QUORLIN_PRIVATE_DIR}
            COMPONENT quorlin2)
    # The update program leaves a copy installed into the system to the package manager.
    file(WRITE ${CMAKE_BINARY_DIR}/packaging/system-package
         "Installed into the system: the package manager updates these programs.\n")
    install(FILES ${CMAKE_BINARY_DIR}/packaging/system-package DESTINATION ${QUORLIN_PRIVATE_DIR}
            COMPONENT quorlin2)
else()
    install(FILES ${CMAKE_SOURCE_DIR}/src/base/Quorlin2.ini DESTINATION ${QUORLIN_PRIVATE_DIR} COMPONENT quorlin2)
endif()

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

# The documents of the package: its machine-readable copyright, its changelog, the notices of the
# libraries it uses, the manual pages (the command line's made from its own --help by help2man)
# and the AppStream metadata. Compressed as Debian keeps them: gzip -9, without a time stamp.
set(QUORLIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorlin2)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^quorlin2 \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog must begin with an entry for ${PROJECT_VERSION}: ${changelog_top}")
endif()
set(gzipped_docs)
function(quorlin_gzip source output)
    add_custom_command(OUTPUT ${output} COMMAND gzip -9nc ${source} > ${output} DEPENDS ${source} VERBATIM)
endfunction()
quorlin_gzip(${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${packaging_out}/changelog.gz)
list(APPEND gzipped_docs ${packaging_out}/changelog.gz)
set(man_pages quorlin2-cli.1)
if(QUORLIN_BUILD_UI)
    list(APPEND man_pages Quorlin2.1 quorlin2-update.1)
    quorlin_gzip(${CMAKE_SOURCE_DIR}/packaging/man/Quorlin2.1 ${packaging_out}/Quorlin2.1.gz)
    quorlin_gzip(${CMAKE_SOURCE_DIR}/packaging/man/quorlin2-update.1 ${packaging_out}/quorlin2-update.1.gz)
endif()
find_program(QUORLIN_HELP2MAN help2man)
if(QUORLIN_HELP2MAN)
    add_custom_command(OUTPUT ${packaging_out}/quorlin2-cli.1
                       COMMAND ${QUORLIN_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
                               "--name=Quorlin2 from a terminal" --output=${packaging_out}/quorlin2-cli.1
                               $<TARGET_FILE:quorlin2-cli>
                       DEPENDS quorlin2-cli VERBATIM)
    quorlin_gzip(${packaging_out}/quorlin2-cli.1 ${packaging_out}/quorlin2-cli.1.gz)
else()
    list(REMOVE_ITEM man_pages quorlin2-cli.1)
endif()
foreach(page IN LISTS man_pages)
    list(APPEND gzipped_docs ${packaging_out}/${page}.gz)
    install(FILES ${packaging_out}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT quorlin2)
endforeach()
add_custom_target(quorlin_package_docs ALL DEPENDS ${gzipped_docs})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES
              ${packaging_out}/changelog.gz
        DESTINATION ${QUORLIN_DOC_DIR} COMPONENT quorlin2)
if(QUORLIN_BUILD_UI)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/example.quorlin2.Quorlin2.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT quorlin2)
endif()

# CPack: `cpack -G DEB` in the build folder (scripts/build-deb.sh does the whole job).
set(CPACK_PACKAGE_NAME quorlin2)
set(CPACK_PACKAGE_VENDOR "Quorlin2")
set(CPACK_PACKAGE_CONTACT "Quorlin2 maintainers <maintainers@quorlin2.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Copies wholesale marketplace offers into seller-tool data packages")
# The control file's description: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Quorlin2 keeps a list of marketplace offer addresses in groups, downloads the\n\
checked offers through the data service, and writes them with their pictures\n\
into data packages for the Taobao and Alibaba seller tools.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorlin2)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorlin2.example")
# Directories 0755 whatever the builder's umask; the settings file in /etc is a conffile.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    file(WRITE ${packaging_out}/conffiles "/etc/quorlin2/Quorlin2.ini\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_out}/conffiles)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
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
