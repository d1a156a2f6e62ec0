# Refuses an include that goes up a layer, across a level, or from plain C++ into a Qt header.
#
#   cmake -DSOURCE_DIR=<src> [-DSTAMP=<file>] -P QuorlinLayerCheck.cmake
#
# Each folder under SOURCE_DIR sits on one level. A file may include headers of its own folder
# and of folders on lower levels only; folders on the same level (items and catalog, or the
# programs) stay out of each other. A folder's ui/ subfolder shares its level and holds its Qt
# code, as does the whole of app/; everything else is core, and a core file must not include a
# Qt header. The path alone says which is which, so the check needs nothing from the build. Any
# finding fails with every offending line listed; on success the STAMP file is touched.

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
# Folders that are Qt code as a whole (besides every ui/ subfolder).
set(qt_folders app)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src> [-DSTAMP=<file>] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)

# "qt" for a path in a ui/ folder or a Qt folder, "core" otherwise.
function(layer_kind path out)
    if(path MATCHES "^([^/]+)/" AND CMAKE_MATCH_1 IN_LIST qt_folders)
        set(${out} qt PARENT_SCOPE)
    elseif(path MATCHES "(^|/)ui/")
        set(${out} qt PARENT_SCOPE)
    else()
        set(${out} core PARENT_SCOPE)
    endif()
endfunction()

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
    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    list(SORT files)
    foreach(file IN LISTS files)
        layer_kind("${file}" kind)
        if(file MATCHES "^[^/]+/(.+)/[^/]+$" AND NOT CMAKE_MATCH_1 STREQUAL "ui")
            list(APPEND findings "${file}: in a subfolder other than ui/ (a slice holds its core and its ui/ folder only)")
        endif()
        file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(include_line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${include_line}")
            # A header named from the including file's own folder ("item_store.h", "ui/view.h")
            # is taken as the file beside it; any other is named from the source root.
            get_filename_component(from_dir "${file}" DIRECTORY)
            if(EXISTS "${SOURCE_DIR}/${from_dir}/${header}" OR NOT header MATCHES "^([^/]+)/")
                set(to_folder ${folder})
                set(to_file "${from_dir}/${header}")
            else()
                set(to_folder ${CMAKE_MATCH_1})
                set(to_file "${header}")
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
            layer_kind("${to_file}" to_kind)
            if(kind STREQUAL "core" AND to_kind STREQUAL "qt")
                list(APPEND findings "${file}: includes \"${header}\", a Qt header (core code stays free of Qt)")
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
