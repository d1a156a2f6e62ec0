# Installs the build into a scratch prefix and checks the names the package puts on the system:
# the update program's start script is quorlin2-update (never a bare `update` on the PATH), and the
# real update program stays beside the main program, where the main program starts it.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P check_install_layout.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected bin/Quorlin2 bin/quorlin2-update bin/quorlin2-cli libexec/quorlin2/Quorlin2 libexec/quorlin2/update
             libexec/quorlin2/quorlin2-cli libexec/quorlin2/Quorlin2.ini share/applications/quorlin2.desktop
             share/icons/hicolor/scalable/apps/quorlin2.svg)
foreach(path IN LISTS expected)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "missing after install: ${path}")
    endif()
endforeach()
if(EXISTS ${PREFIX}/bin/update)
    message(FATAL_ERROR "bin/update must not be installed: the name belongs to no one program")
endif()
file(READ ${PREFIX}/bin/quorlin2-update wrapper)
if(NOT wrapper MATCHES "libexec/quorlin2/update\"")
    message(FATAL_ERROR "bin/quorlin2-update does not start the private update program:\n${wrapper}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "install layout: ok")
