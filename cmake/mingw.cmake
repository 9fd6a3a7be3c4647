# The mingw-w64 cross toolchain. ORV2_ARCH picks the target: i686 (the shipped 32-bit program) or
# x86_64. Test programs run under Wine through scripts/wine-run, each build folder with a Wine
# prefix of its own (build/<preset>/wineprefix): a 32-bit program runs through Wine's 32-bit side,
# which needs a prefix made once 32-bit programs can run (scripts/setup).
set(ORV2_ARCH "" CACHE STRING "mingw-w64 target: i686 or x86_64")
if(NOT ORV2_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "ORV2_ARCH must be i686 or x86_64, not '${ORV2_ARCH}'")
endif()
# try_compile projects read this file again and need the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORV2_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
if(ORV2_ARCH STREQUAL "i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()
set(ORV2_MINGW ${ORV2_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${ORV2_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORV2_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ORV2_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ORV2_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run --prefix
    ${CMAKE_BINARY_DIR}/wineprefix)
