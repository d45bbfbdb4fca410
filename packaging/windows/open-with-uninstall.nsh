; Takes back what open-with-install.nsh added, and nothing that other
; programs keep under .pff.
DeleteRegKey HKCU "Software\Classes\io.github.qeltalmo.Dravik.pff"
DeleteRegKey HKCU "Software\Classes\Applications\dravik.exe"
DeleteRegValue HKCU "Software\Classes\.pff\OpenWithProgids" "io.github.qeltalmo.Dravik.pff"
DeleteRegKey /ifempty HKCU "Software\Classes\.pff\OpenWithProgids"
DeleteRegKey /ifempty HKCU "Software\Classes\.pff"
System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
