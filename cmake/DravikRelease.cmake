# What `cmake --install` puts where, and the packages CPack makes from it:
# on Linux a desktop program under GNUInstallDirs and two .debs (the tool
# alone, and the windows); on Windows a folder that runs as it is (both
# executables, the DLLs they need, the Qt
# plugins, README and licences), zipped and as an NSIS installer.
# Included at the end of the top-level CMakeLists.txt, when every target exists.

set(DRAVIK_APP_ID io.github.qeltalmo.Dravik)
# The windows are left out of a build without Qt; the command-line tool is always there.
set(DRAVIK_PROGRAMS dravik-cli)
if(TARGET dravik)
  list(PREPEND DRAVIK_PROGRAMS dravik)
endif()
if(WIN32 AND TARGET dravik)
  # Qt's targets are local to src/; the DLLs to ship are looked up here again.
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
endif()
if(WIN32)
  dravik_windows_resources(dravik-cli "Qel Talmo's Dravik, command-line tool")
endif()

if(NOT WIN32)
  # Two packages: dravik-cli (component cli) for hosts, with the tool, its
  # manual and the service template, and nothing of Qt; dravik (component gui)
  # with the windows and the desktop's files, depending on it.
  install(TARGETS dravik-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/dravik-cli.1.in
                 ${PROJECT_BINARY_DIR}/man/dravik-cli.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/dravik-cli.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
  # The service runs the installed tool, whose path is known only when
  # installing (cpack and `cmake --install --prefix` choose it then).
  set(DRAVIK_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
      "Where the service template goes, under the install prefix unless absolute")
  install(CODE "
    set(bindir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${bindir}\")
      set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
    endif()
    set(units \"${DRAVIK_SYSTEMD_UNIT_DIR}\")
    if(NOT IS_ABSOLUTE \"\${units}\")
      set(units \"\${CMAKE_INSTALL_PREFIX}/\${units}\")
    endif()
    set(DRAVIK_CLI \"\${bindir}/dravik-cli\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${units}/dravik-apply@.service\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/linux/dravik-apply@.service.in\"
                   \"\$ENV{DESTDIR}\${units}/dravik-apply@.service\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${units}/dravik-apply@.service\")
    " COMPONENT cli)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT cli)
  # The --json reports' schemas: the contract scripts are written against.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/json/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/json
          COMPONENT cli FILES_MATCHING PATTERN "*.schema.json")
  if(TARGET dravik)
    install(TARGETS dravik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/man/dravik.1.in
                   ${PROJECT_BINARY_DIR}/man/dravik.1 @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/man/dravik.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT gui)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${DRAVIK_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
    # The file type of .pff archives, which the desktop entry takes (shared-mime-info).
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${DRAVIK_APP_ID}.mime.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${DRAVIK_APP_ID}.xml
            COMPONENT gui)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/${DRAVIK_APP_ID}.metainfo.xml.in
                   ${PROJECT_BINARY_DIR}/${DRAVIK_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${DRAVIK_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT gui)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/dravik.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${DRAVIK_APP_ID}.svg
            COMPONENT gui)
    foreach(size 16 24 32 48 64 128 256)
      install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/dravik-${size}.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              RENAME ${DRAVIK_APP_ID}.png COMPONENT gui)
    endforeach()
  endif()
else()
  # Everything in one folder: Windows finds DLLs beside the .exe, and Qt looks
  # for its plugins there too.
  install(TARGETS ${DRAVIK_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${DRAVIK_MINGW_RUNTIME_DLLS} DESTINATION .)
  # Debian's runtime DLLs carry their debug sections (libstdc++ is 23 MB with
  # them, 2 MB without); CPack strips only our own targets.
  if(CMAKE_STRIP)
    foreach(dll IN LISTS DRAVIK_MINGW_RUNTIME_DLLS)
      get_filename_component(name ${dll} NAME)
      install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${name}\")")
    endforeach()
  endif()
  # Licence texts of the runtime, from the Debian packages that carry it.
  foreach(entry "gcc-mingw-w64-x86-64-posix-runtime|gcc-runtime-libstdc++-libgcc.txt"
                "mingw-w64-x86-64-dev|mingw-w64-winpthreads.txt")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 package)
    list(GET entry 1 name)
    if(EXISTS /usr/share/doc/${package}/copyright)
      install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses RENAME ${name})
    endif()
  endforeach()
  if(TARGET dravik)
    install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
            DESTINATION .)
    install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
    install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
    # The licence texts that scripts/build-qt-windows keeps beside its Qt.
    get_target_property(dravik_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
    get_filename_component(dravik_qt_prefix ${dravik_qt_core} DIRECTORY)
    get_filename_component(dravik_qt_prefix ${dravik_qt_prefix} DIRECTORY)
    if(IS_DIRECTORY ${dravik_qt_prefix}/licenses)
      install(DIRECTORY ${dravik_qt_prefix}/licenses/ DESTINATION licenses/qt6-base)
    endif()
  endif()
  set(DRAVIK_QT_VERSION ${Qt6_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
endif()

# --- Packages
set(CPACK_PACKAGE_NAME dravik)
set(CPACK_PACKAGE_VENDOR "Qel Talmo's Dravik developers")
set(CPACK_PACKAGE_CONTACT "Qel Talmo's Dravik developers <dravik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mission manager: choose which missions of a PFF archive the game lists")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Qel Talmo's Dravik")
set(CPACK_PACKAGE_EXECUTABLES dravik "Qel Talmo's Dravik")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_PACKAGE_FILE_NAME dravik-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # NSIS, with the installer script of our own (packaging/windows/NSIS.template.in,
  # found through the module path): a Start-menu entry for the program and an
  # uninstaller, which it adds to the list of installed programs.
  list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(CPACK_NSIS_PACKAGE_NAME "Qel Talmo's Dravik ${PROJECT_VERSION}")
  set(CPACK_NSIS_DISPLAY_NAME "Qel Talmo's Dravik")
  # Without the version: a repair or an upgrade finds the installed one.
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Qel Talmo's Dravik")
  set(CPACK_NSIS_INSTALLED_ICON_NAME dravik.exe)
  # The executables sit at the top of the folder, not in bin/.
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/icons/dravik.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/icons/dravik.ico)
  # "Open with" for .pff files, for the users the program is installed for
  # (all of the machine's), taken back by the uninstaller.
  # (Single quotes: CPack passes double ones on unescaped.)
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
      "!include '${PROJECT_SOURCE_DIR}/packaging/windows/open-with-install.nsh'")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
      "!include '${PROJECT_SOURCE_DIR}/packaging/windows/open-with-uninstall.nsh'")
  # A second Start-menu shortcut beside the program's: the Mission Browser.
  set(CPACK_NSIS_CREATE_ICONS_EXTRA
      "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Mission Browser.lnk' '$INSTDIR\\\\dravik.exe' '--browser'")
  set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Mission Browser.lnk'")
  set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
  set(CPACK_NSIS_EXECUTABLE makensis)
  # A 64-bit installer for a 64-bit program (NSIS makes 32-bit ones by default,
  # which a 64-bit-only Wine cannot run).
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # The installer is named ...-setup.exe, beside the zip of the same files.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/DravikCPackOptions.cmake)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
    "if(CPACK_GENERATOR STREQUAL \"NSIS\")\n"
    "  set(CPACK_PACKAGE_FILE_NAME \"dravik-${PROJECT_VERSION}-windows-x64-setup\")\n"
    "endif()\n")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL cli)
  if(TARGET dravik)
    list(APPEND CPACK_COMPONENTS_ALL gui)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The runtime packages from the libraries each package's programs link:
  # libc and libstdc++ for the tool, the Qt 6 ones besides for the windows
  # (Qt's platform plugins come with libqt6gui6).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_CLI_PACKAGE_NAME dravik-cli)
  # Until 0.1.0 the window's package carried the tool; it gives the file up.
  set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "dravik (<= 0.1.0)")
  set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/linux/dravik-cli-deb/postinst
                                            ${PROJECT_SOURCE_DIR}/packaging/linux/dravik-cli-deb/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_CLI_DESCRIPTION
      "The command-line tool alone, for hosts: dravik-cli lists the multiplayer\nmissions of a PFF archive and enables or disables them by patching each\nmission's header in place, with JSON output for scripts, and applies a\nserver's mission rotation as the service dravik-apply@NAME. Needs no display.")
  set(CPACK_DEBIAN_GUI_PACKAGE_NAME dravik)
  # The condensed face the windows' captions are set in, and the tool, which
  # the window's package no longer carries; the libraries' packages are added.
  set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "fonts-dejavu-extra, dravik-cli (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_GUI_DESCRIPTION
      "The windows: opens a PFF archive of the game, lists its multiplayer\nmissions in an Enabled and a Disabled list and moves them between the two\nby patching each mission's header in place.")
endif()
include(CPack)
