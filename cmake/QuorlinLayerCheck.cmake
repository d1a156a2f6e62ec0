# Refuses an include that goes up a layer, across a level, or from plain C++ into a widget header.
#
#   cmake -DSOURCE_DIR=<src> -DMANIFEST=<file> [-DSTAMP=<file>] -P QuorlinLayerCheck.cmake
#
# Each folder under SOURCE_DIR sits on one level. A file may include headers of its own folder
# and of folders on lower levels only; folders on the same level (items and catalog, or the
# programs) stay out of each other. MANIFEST has one line per source file, "core <path>" or
# "qt <path>" (paths relative to SOURCE_DIR), written by the build from the targets' file lists:
# a core file must not include a qt header, and every file of a folder that holds both kinds must
# be listed, so a new header cannot slip in unclassified. Any finding fails with every offending
# line listed; on success the STAMP file is touched.

cmake_minimum_required(VERSION 3.25)

set(layer_base 0)
set(layer_store 1)
set(layer_items 2)
set(layer_catalog 2)
set(layer_convert 3)
set(layer_acquire 4)
set(layer_keyring 5)
set(layer_app 6)
set(layer_cli 6)
set(layer_updater 6)
# Folders whose files are split between the core library and the widget library.
set(split_folders base store items catalog convert acquire app)

if(NOT SOURCE_DIR OR NOT MANIFEST)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src> -DMANIFEST=<file> [-DSTAMP=<file>] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)

file(STRINGS "${MANIFEST}" manifest_lines)
foreach(line IN LISTS manifest_lines)
    if(line MATCHES "^(core|qt) (.+)$")
        set(kind_of_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
    endif()
endforeach()

set(findings)
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
        continue()
    endif()
    if(NOT DEFINED layer_${folder})
        list(APPEND findings "${folder}/: a folder without a level (give it one in ${CMAKE_CURRENT_LIST_FILE})")
        continue()
    endif()
    file(GLOB files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    list(SORT files)
    foreach(file IN LISTS files)
        set(kind core)
        if(DEFINED kind_of_${file})
            set(kind ${kind_of_${file}})
        elseif(folder IN_LIST split_folders)
            list(APPEND findings "${file}: in no library's file list (src/CMakeLists.txt)")
        endif()
        file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(include_line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${include_line}")
            if(header MATCHES "^([^/]+)/")
                set(to_folder ${CMAKE_MATCH_1})
                set(to_file "${header}")
            else()
                set(to_folder ${folder})
                set(to_file "${folder}/${header}")
            endif()
            if(NOT DEFINED layer_${to_folder})
                continue() # generated headers and the tests' own support files
            endif()
            if(NOT to_folder STREQUAL folder)
                if(layer_${to_folder} GREATER layer_${folder})
                    list(APPEND findings "${file}: includes \"${header}\", a layer above (${folder} may use lower layers only)")
                elseif(layer_${to_folder} EQUAL layer_${folder})
                    list(APPEND findings "${file}: includes \"${header}\", a folder on the same level (${folder} and ${to_folder} stay apart)")
                endif()
            endif()
            if(kind STREQUAL "core" AND kind_of_${to_file} STREQUAL "qt")
                list(APPEND findings "${file}: includes \"${header}\", a widget header (core code stays free of widgets)")
            endif()
        endforeach()
    endforeach()
endforeach()

if(findings)
    list(LENGTH findings count)
    list(JOIN findings "\n  " text)
    message(FATAL_ERROR "Layer check: ${count} include(s) break the layers\n  ${text}\n")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
