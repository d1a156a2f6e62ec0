# Windows resources of a program: the icon, the manifest (DPI awareness, supported systems,
# common controls 6) and a version resource with the project's version. Compiled by CMake's RC
# language (windres in the mingw-w64 toolchain).

# The publisher named in the programs' properties, the setup program and the uninstall entry.
set(QUORLIN_PUBLISHER "Quorlin2")

# quorlin_windows_resources(TARGET DESCRIPTION): DESCRIPTION is the file description Explorer shows.
function(quorlin_windows_resources target description)
    if(NOT WIN32)
        return()
    endif()
    set(QUORLIN_RC_NAME ${target}) # the programs' files are named after their targets
    set(QUORLIN_RC_DESCRIPTION "${description}")
    set(QUORLIN_RC_COMPANY "${QUORLIN_PUBLISHER}")
    # The year follows SOURCE_DATE_EPOCH when it is set, so that a rebuild gives the same file.
    string(TIMESTAMP year "%Y" UTC)
    set(QUORLIN_RC_COPYRIGHT "版权所有 (C) ${year} ${QUORLIN_PUBLISHER}")
    set(QUORLIN_RC_ICON "${CMAKE_SOURCE_DIR}/packaging/windows/quorlin2.ico")
    set(QUORLIN_RC_MANIFEST "${CMAKE_SOURCE_DIR}/packaging/windows/quorlin2.manifest")
    set(rc_file ${CMAKE_BINARY_DIR}/generated/${target}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${rc_file} @ONLY)
    target_sources(${target} PRIVATE ${rc_file})
    # windres reads the icon and the manifest while it compiles; a change to either rebuilds it.
    set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS "${QUORLIN_RC_ICON};${QUORLIN_RC_MANIFEST}")
endfunction()
