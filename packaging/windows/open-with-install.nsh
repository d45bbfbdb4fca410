; Adds the program to the "Open with" choices for .pff files, for every user
; of the machine (as the program itself is installed), without making it the
; default program: a ProgID of its own listed under .pff\OpenWithProgids, and
; the program under Applications.
WriteRegStr HKLM "Software\Classes\io.github.qeltalmo.Dravik.pff" "" "PFF mission archive"
WriteRegStr HKLM "Software\Classes\io.github.qeltalmo.Dravik.pff\DefaultIcon" "" "$INSTDIR\dravik.exe,0"
WriteRegStr HKLM "Software\Classes\io.github.qeltalmo.Dravik.pff\shell\open\command" "" '"$INSTDIR\dravik.exe" "%1"'
WriteRegStr HKLM "Software\Classes\.pff\OpenWithProgids" "io.github.qeltalmo.Dravik.pff" ""
WriteRegStr HKLM "Software\Classes\Applications\dravik.exe" "FriendlyAppName" "Qel Talmo's Dravik"
WriteRegStr HKLM "Software\Classes\Applications\dravik.exe\SupportedTypes" ".pff" ""
WriteRegStr HKLM "Software\Classes\Applications\dravik.exe\shell\open\command" "" '"$INSTDIR\dravik.exe" "%1"'
; Tells the shell that file associations changed (SHCNE_ASSOCCHANGED).
System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
