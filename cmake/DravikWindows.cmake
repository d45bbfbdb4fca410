# Windows builds: the version resource and icon of an executable, the DLLs a
# program needs beside it, and (cross builds) the Wine runner for tests.

# dravik_windows_resources(<target> <description> [ICON]): a version resource
# from project(VERSION), and the program's icon if ICON is given.
function(dravik_windows_resources target description)
  cmake_parse_arguments(arg "ICON" "" "" ${ARGN})
  set(DRAVIK_RC_NAME ${target})
  set(DRAVIK_RC_DESCRIPTION "${description}")
  set(DRAVIK_RC_ICON "")
  if(arg_ICON)
    set(DRAVIK_RC_ICON "IDI_ICON1 ICON \"${PROJECT_SOURCE_DIR}/packaging/icons/dravik.ico\"")
  endif()
  set(rc ${PROJECT_BINARY_DIR}/windows-resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# The MinGW runtime DLLs, wherever this compiler keeps them.
set(DRAVIK_MINGW_RUNTIME_DLLS "")
if(MINGW)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
      get_filename_component(path "${path}" REALPATH)
      list(APPEND DRAVIK_MINGW_RUNTIME_DLLS ${path})
    endif()
  endforeach()
endif()

# Writes <build>/wine-run, which the toolchain names as the emulator: it puts
# the runtime and Qt DLL folders on WINEPATH (exported, since a ctest
# ENVIRONMENT property would split it at ';') and starts the program in Wine,
# in the build's own prefix unless WINEPREFIX names another: a test run by
# hand must not start programs in the user's own prefix.
function(dravik_write_wine_runner)
  set(dirs "")
  foreach(dll IN LISTS DRAVIK_MINGW_RUNTIME_DLLS)
    get_filename_component(dir ${dll} DIRECTORY)
    list(APPEND dirs ${dir})
  endforeach()
  if(TARGET Qt6::Core)
    get_target_property(core Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(core)
      get_filename_component(dir ${core} DIRECTORY)
      list(APPEND dirs ${dir})
    endif()
  endif()
  list(REMOVE_DUPLICATES dirs)
  set(winepath "")
  foreach(dir IN LISTS dirs)
    string(REPLACE "/" "\\" dir "${dir}")
    string(APPEND winepath "Z:${dir};")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/wine-run
    "#!/bin/sh\n"
    "# Written by CMake: runs a Windows program of this build under Wine.\n"
    "WINEPATH='${winepath}'\${WINEPATH:+\"\$WINEPATH\"}\n"
    "export WINEPATH\n"
    "WINEPREFIX=\"\${WINEPREFIX:-${PROJECT_BINARY_DIR}/wine}\"\n"
    "export WINEPREFIX\n"
    "exec '${DRAVIK_WINE}' \"\$@\"\n")
  file(CHMOD ${PROJECT_BINARY_DIR}/wine-run PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
