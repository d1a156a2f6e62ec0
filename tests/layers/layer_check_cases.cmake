# Each case: a file, the include it holds, and what the check must say ("" = accepted).
# Every tree also holds the headers the includes name: store/database.h, items/item_store.h and
# catalog/table_query.h (core), items/ui/item_list_view.h and catalog/ui/mapping_window.h (Qt).
cmake_minimum_required(VERSION 3.25)

set(headers store/database.h items/item_store.h items/ui/item_list_view.h catalog/table_query.h
            catalog/ui/mapping_window.h)
set(cases
    "acquire/run.cpp|store/database.h|"
    "items/item_row.cpp|item_store.h|"
    "items/ui/item_list_model.cpp|items/ui/item_list_view.h|"
    "items/ui/item_list_model.cpp|item_list_view.h|"
    "items/ui/item_list_model.cpp|items/item_store.h|"
    "acquire/ui/run_window.cpp|items/ui/item_list_view.h|"
    "app/main_window.cpp|items/ui/item_list_view.h|"
    "app/main_window.h|catalog/ui/mapping_window.h|"
    "cli/main.cpp|store/database.h|"
    "base/text.cpp|generated_version.h|"
    "store/settings.cpp|items/item_store.h|a layer above"
    "base/text.cpp|store/database.h|a layer above"
    "store/ui/guard.cpp|items/ui/item_list_view.h|a layer above"
    "items/item_row.cpp|catalog/table_query.h|a folder on the same level"
    "catalog/top.cpp|items/item_store.h|a folder on the same level"
    "catalog/ui/mapping_window.cpp|items/ui/item_list_view.h|a folder on the same level"
    "cli/main.cpp|items/ui/item_list_view.h|a Qt header"
    "items/item_row.cpp|items/ui/item_list_view.h|a Qt header"
    "items/item_row.cpp|ui/item_list_view.h|a Qt header"
    "acquire/run.cpp|catalog/ui/mapping_window.h|a Qt header"
    "items/extra/row.cpp|store/database.h|in a subfolder other than ui/"
    "plugins/extra.cpp|store/database.h|a folder without a level")

set(failures)
set(index 0)
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 header)
    list(LENGTH parts part_count)
    set(expected "")
    if(part_count GREATER 2)
        list(GET parts 2 expected)
    endif()

    math(EXPR index "${index} + 1")
    set(root ${WORK_DIR}/case${index})
    file(REMOVE_RECURSE ${root})
    foreach(header_file IN LISTS headers)
        file(WRITE ${root}/${header_file} "#pragma once\n")
    endforeach()
    file(WRITE ${root}/${file} "// fixture\n  #  include \"${header}\"\nint value = 0;\n")

    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK_SCRIPT}
                    RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
    if(expected STREQUAL "")
        if(NOT result EQUAL 0)
            list(APPEND failures "${file} including ${header} was refused:\n${output}")
        endif()
    else()
        string(FIND "${output}" "${expected}" at)
        # A folder's finding names the folder, every other finding the file.
        set(name "${file}")
        if(expected MATCHES "folder without")
            string(REGEX REPLACE "/.*" "/" name "${file}")
        endif()
        string(FIND "${output}" "${name}" names_file)
        if(result EQUAL 0 OR at EQUAL -1 OR names_file EQUAL -1)
            list(APPEND failures "${file} including ${header}: expected a refusal naming the file and \"${expected}\", got (${result}):\n${output}")
        endif()
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
