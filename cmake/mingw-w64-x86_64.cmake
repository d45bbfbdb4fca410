# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model), to run under Wine. With Qt, configure through the Qt build's own
# toolchain and load this one from it:
#   -DCMAKE_TOOLCHAIN_FILE=<qt>/lib/cmake/Qt6/qt.toolchain.cmake
#   -DQT_CHAINLOAD_TOOLCHAIN_FILE=<this file>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DRAVIK_MINGW x86_64-w64-mingw32)
find_program(DRAVIK_MINGW_GCC NAMES ${DRAVIK_MINGW}-gcc-posix ${DRAVIK_MINGW}-gcc REQUIRED)
find_program(DRAVIK_MINGW_GXX NAMES ${DRAVIK_MINGW}-g++-posix ${DRAVIK_MINGW}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${DRAVIK_MINGW_GCC})
set(CMAKE_CXX_COMPILER ${DRAVIK_MINGW_GXX})
set(CMAKE_RC_COMPILER ${DRAVIK_MINGW}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${DRAVIK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime DLLs (libstdc++, libgcc, winpthread) are linked dynamically, as
# the Qt DLLs are, so the program and Qt share one C++ runtime; they are
# shipped beside the .exe, and the Wine runner below puts them on WINEPATH.

# Header-only libraries of the host (CLI11, nlohmann-json) are plain C++ and
# serve Windows as well, but /usr/include itself must not reach the cross
# compiler, whose C library headers differ. So a shelf in the build folder
# links to just those folders, on every compile's include path and, with
# small package files, visible to find_package.
if(NOT DRAVIK_CROSS_HEADERS)
  set(DRAVIK_CROSS_HEADERS ${CMAKE_BINARY_DIR}/cross-headers)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRAVIK_CROSS_HEADERS)
foreach(entry CLI11 nlohmann_json)
  if(entry STREQUAL "CLI11")
    set(dir CLI)
    set(target CLI11::CLI11)
  else()
    set(dir nlohmann)
    set(target nlohmann_json::nlohmann_json)
  endif()
  if(NOT IS_DIRECTORY /usr/include/${dir})
    continue()
  endif()
  if(NOT EXISTS ${DRAVIK_CROSS_HEADERS}/include/${dir})
    file(MAKE_DIRECTORY ${DRAVIK_CROSS_HEADERS}/include)
    file(CREATE_LINK /usr/include/${dir} ${DRAVIK_CROSS_HEADERS}/include/${dir} SYMBOLIC)
  endif()
  set(config ${DRAVIK_CROSS_HEADERS}/lib/cmake/${entry}/${entry}Config.cmake)
  if(NOT EXISTS ${config})
    file(WRITE ${config}
      "if(NOT TARGET ${target})\n"
      "  add_library(${target} INTERFACE IMPORTED)\n"
      "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${DRAVIK_CROSS_HEADERS}/include\")\n"
      "endif()\n")
    # The host's version check (pure logic, no paths) answers version requests.
    foreach(version_file /usr/share/cmake/${entry}/${entry}ConfigVersion.cmake
                         /usr/lib/cmake/${entry}/${entry}ConfigVersion.cmake)
      if(EXISTS ${version_file})
        configure_file(${version_file} ${DRAVIK_CROSS_HEADERS}/lib/cmake/${entry}/${entry}ConfigVersion.cmake COPYONLY)
        break()
      endif()
    endforeach()
  endif()
endforeach()
if(EXISTS ${DRAVIK_CROSS_HEADERS}/include)
  list(APPEND CMAKE_FIND_ROOT_PATH ${DRAVIK_CROSS_HEADERS})
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${DRAVIK_CROSS_HEADERS}/include)
endif()

# Tests and other programs run under Wine through a runner that the top-level
# CMakeLists.txt writes into the build folder, with the DLL folders on WINEPATH.
find_program(DRAVIK_WINE NAMES wine wine64)
if(DRAVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()
