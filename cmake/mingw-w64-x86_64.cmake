# Cross build for 64-bit Windows with the MinGW-w64 toolchain of a Linux
# distribution (Debian: g++-mingw-w64-x86-64):
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# OEM_TOOL_MINGW_PREFIX names another triplet (for instance i686-w64-mingw32)
# or a full path prefix of the compiler driver.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OEM_TOOL_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING
  "Prefix of the MinGW-w64 tools (the compiler is PREFIX-g++)")
set(CMAKE_C_COMPILER ${OEM_TOOL_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${OEM_TOOL_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${OEM_TOOL_MINGW_PREFIX}-windres)

# Headers and libraries come from the target's tree only; programs that run
# during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${OEM_TOOL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
