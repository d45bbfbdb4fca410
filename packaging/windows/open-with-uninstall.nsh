; Takes back what open-with-install.nsh added, and nothing that other
; programs keep under .pff.
DeleteRegKey HKLM "Software\Classes\io.github.qeltalmo.Dravik.pff"
DeleteRegKey HKLM "Software\Classes\Applications\dravik.exe"
DeleteRegValue HKLM "Software\Classes\.pff\OpenWithProgids" "io.github.qeltalmo.Dravik.pff"
DeleteRegKey /ifempty HKLM "Software\Classes\.pff\OpenWithProgids"
DeleteRegKey /ifempty HKLM "Software\Classes\.pff"
; Windows has this key of its own; where it was made for this program alone, it goes too.
DeleteRegKey /ifempty HKLM "Software\Classes\Applications"
System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
