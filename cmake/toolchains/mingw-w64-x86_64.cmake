# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compilers.
# The posix thread model is the one whose libstdc++ has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORLIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORLIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORLIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORLIN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QUORLIN_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUORLIN_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Libraries built for Windows live under the prefix given as QUORLIN_WINDOWS_PREFIX
# (the environment variable, so that try_compile projects see it too).
set(CMAKE_FIND_ROOT_PATH /usr/${QUORLIN_MINGW_TRIPLE} $ENV{QUORLIN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
