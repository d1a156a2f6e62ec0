# One INTERFACE target carries the compile flags every target of ours uses.

# Warnings fail the build in CI and in scripts/test.sh; a plain build of a user's checkout with a
# newer compiler still goes through with its new warnings shown.
if(DEFINED ENV{CI})
    set(quorlin_werror_default ON)
else()
    set(quorlin_werror_default OFF)
endif()
option(QUORLIN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ${quorlin_werror_default})
# Clang only: names C++ reserves (a leading underscore and a capital); a warning for now.
option(QUORLIN_WARN_RESERVED_IDENTIFIERS "Warn about reserved identifiers (clang)" OFF)

add_library(quorlin_flags INTERFACE)
target_compile_features(quorlin_flags INTERFACE cxx_std_20)
target_include_directories(quorlin_flags INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)

if(MSVC)
    target_compile_options(quorlin_flags INTERFACE /W4 /utf-8 /permissive-)
    if(QUORLIN_WARNINGS_AS_ERRORS)
        target_compile_options(quorlin_flags INTERFACE /WX)
    endif()
else()
    target_compile_options(quorlin_flags INTERFACE -Wall -Wextra -Wold-style-cast -Wno-missing-field-initializers
                                                   -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2)
    if(QUORLIN_WARNINGS_AS_ERRORS)
        target_compile_options(quorlin_flags INTERFACE -Werror)
    endif()
    if(QUORLIN_WARN_RESERVED_IDENTIFIERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(quorlin_flags INTERFACE -Wreserved-identifier -Wno-error=reserved-identifier)
    endif()
endif()

if(QUORLIN_SANITIZE)
    target_compile_options(quorlin_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
    target_link_options(quorlin_flags INTERFACE -fsanitize=address,undefined)
    # GCC's flow analysis sees through the sanitizer checks badly and reports uninitialised
    # members inside libstdc++ (std::regex's std::function states); ASan itself finds real ones.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(quorlin_flags INTERFACE -Wno-maybe-uninitialized)
    endif()
endif()

# Fuzzing: coverage for libFuzzer everywhere, the sanitizers abort at the first finding.
if(QUORLIN_BUILD_FUZZ)
    target_compile_options(quorlin_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                   -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(quorlin_flags INTERFACE -fsanitize=address,undefined)
endif()

# The hardening every distribution builds its programs with: a stack protector, checked string
# and memory calls (they need the optimiser, so only optimised builds get them), position-
# independent programs and a read-only relocation table bound at start. On by default; the
# package build hands in dpkg-buildflags' own flags besides (scripts/build-deb.sh). The sanitizer
# and fuzzing builds leave them out: their own instrumentation does the checking there.
option(QUORLIN_HARDENING "Build with the stack protector, _FORTIFY_SOURCE, PIE and full RELRO" ON)
if(QUORLIN_HARDENING AND NOT MSVC AND NOT QUORLIN_SANITIZE AND NOT QUORLIN_BUILD_FUZZ)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    target_compile_options(quorlin_flags INTERFACE -fstack-protector-strong
                                                   $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    if(WIN32)
        # Address space layout randomisation with 64-bit entropy and no executable data pages; the
        # stack protector's runtime (libssp) is linked when the link step is told of it too.
        target_link_options(quorlin_flags INTERFACE -fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat
                            -Wl,--high-entropy-va)
    else()
        target_compile_options(quorlin_flags INTERFACE -fstack-clash-protection)
        target_link_options(quorlin_flags INTERFACE -Wl,-z,relro -Wl,-z,now)
    endif()
endif()

# Qt code additionally refuses implicit conversions from 8-bit strings: every text is said
# to be UTF-8 (QString::fromUtf8 / u""_s), never guessed.
add_library(quorlin_qt_flags INTERFACE)
target_link_libraries(quorlin_qt_flags INTERFACE quorlin_flags)
target_compile_definitions(quorlin_qt_flags INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
                                                      QT_NO_URL_CAST_FROM_STRING)

# Qt's generated meta-object code names its tables after each class with the namespaces joined by
# "__", which -Wreserved-identifier reports; that code is not ours to rename. Quiets it for the
# target's collected moc file and for the given sources that include their own ".moc".
function(quorlin_quiet_moc target)
    if(NOT (QUORLIN_WARN_RESERVED_IDENTIFIERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
        return()
    endif()
    get_target_property(dir ${target} BINARY_DIR)
    set_source_files_properties(${dir}/${target}_autogen/mocs_compilation.cpp ${ARGN} TARGET_DIRECTORY ${target}
                                PROPERTIES COMPILE_OPTIONS -Wno-reserved-identifier)
endfunction()
