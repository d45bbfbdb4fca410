# Cross-compiling the core and its tests for 64-bit Windows with Debian's
# mingw-w64 (the posix thread model), to run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DRAVIK_MINGW x86_64-w64-mingw32)
find_program(DRAVIK_MINGW_GCC NAMES ${DRAVIK_MINGW}-gcc-posix ${DRAVIK_MINGW}-gcc REQUIRED)
find_program(DRAVIK_MINGW_GXX NAMES ${DRAVIK_MINGW}-g++-posix ${DRAVIK_MINGW}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${DRAVIK_MINGW_GCC})
set(CMAKE_CXX_COMPILER ${DRAVIK_MINGW_GXX})
set(CMAKE_RC_COMPILER ${DRAVIK_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DRAVIK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: Wine then needs no MinGW runtime DLLs on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(DRAVIK_WINE NAMES wine wine64)
if(DRAVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DRAVIK_WINE})
endif()
