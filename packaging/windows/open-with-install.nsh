; Adds the program to the "Open with" choices for .pff files, for the user
; who installs it, without making it the default program: a ProgID of its
; own listed under .pff\OpenWithProgids, and the program under Applications.
WriteRegStr HKCU "Software\Classes\io.github.qeltalmo.Dravik.pff" "" "PFF mission archive"
WriteRegStr HKCU "Software\Classes\io.github.qeltalmo.Dravik.pff\DefaultIcon" "" "$INSTDIR\dravik.exe,0"
WriteRegStr HKCU "Software\Classes\io.github.qeltalmo.Dravik.pff\shell\open\command" "" '"$INSTDIR\dravik.exe" "%1"'
WriteRegStr HKCU "Software\Classes\.pff\OpenWithProgids" "io.github.qeltalmo.Dravik.pff" ""
WriteRegStr HKCU "Software\Classes\Applications\dravik.exe" "FriendlyAppName" "Qel Talmo's Dravik"
WriteRegStr HKCU "Software\Classes\Applications\dravik.exe\SupportedTypes" ".pff" ""
WriteRegStr HKCU "Software\Classes\Applications\dravik.exe\shell\open\command" "" '"$INSTDIR\dravik.exe" "%1"'
; Tells the shell that file associations changed (SHCNE_ASSOCCHANGED).
System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
