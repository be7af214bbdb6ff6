# Cross-building for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix): the
# POSIX thread model, which std::thread and std::mutex need with this GCC.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GH_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GH_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GH_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${GH_MINGW_HOST}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${GH_MINGW_HOST})
# Programs from the build machine; headers, libraries and packages from the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# GCC 12 for MinGW takes some string copies for overlapping ones (its bug 105329).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
