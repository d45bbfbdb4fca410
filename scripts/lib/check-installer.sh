#!/usr/bin/env bash
# check-installer.sh SETUP WORK MAKE_SAMPLE OLDER_SETUP: the NSIS installer
# in the fresh Wine prefix WINEPREFIX names (run under an X display): over
# the installer of an older version (OLDER_SETUP) it replaces that version,
# and it installs silently
# into Program Files with its Start-menu folder (named without the version)
# and its "Open with" choice for .pff files; installed again, the same
# version repairs what is missing without uninstalling first; the uninstaller
# takes back every key and file the installer made (its own copy in %TEMP%
# too) and keeps the user's own settings. Wine runs with its menu builder
# off and a home of the check's own, so nothing reaches the desktop menus of
# the account that runs it, which is checked as well.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/lib/windows.sh"
require_own_prefix check-installer.sh
SETUP="$1" WORK="$2" MAKER="$3" OLDER="$4"
fail() { echo "$*" >&2; exit 1; }

mkdir -p "$WORK/home"
export HOME="$WORK/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot --init >/dev/null 2>&1
wineserver -w

# snapshot NAME: the prefix's registry keys under HKLM\Software and
# HKCU\Software, and its files outside Wine's own windows folder.
snapshot() {
  local hive
  for hive in HKLM HKCU; do
    wine reg export "$hive\\Software" "$WORK/$1-$hive.reg" /y >/dev/null 2>&1 \
      || fail "wine reg export $hive\\Software failed"
    iconv -f UTF-16LE -t UTF-8 "$WORK/$1-$hive.reg" | sed '1s/^\xEF\xBB\xBF//; s/\r$//' | grep '^\[' || true
  done | sort >"$WORK/$1.keys"
  (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -print) | sort >"$WORK/$1.files"
}
snapshot before
UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Qel Talmo'"'"'s Dravik'
# installed_version: the version the uninstall entry names ("" without one).
installed_version() {
  wine reg query "$UNINSTALL" /v DisplayVersion 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}
VERSION="$(basename "$SETUP" | sed 's/^dravik-\([^-]*\)-.*/\1/')"

# An older version first: the installer uninstalls it (silently, as /S
# answers its question) and puts itself in its place.
wine "$OLDER" /S
older="$(installed_version)"
[ -n "$older" ] && [ "$older" != "$VERSION" ] || fail "The older installer did not install another version ($older)."
wine "$SETUP" /S
INSTALLED="$WINEPREFIX/drive_c/Program Files/Qel Talmo's Dravik"
[ -f "$INSTALLED/dravik.exe" ] && [ -f "$INSTALLED/Uninstall.exe" ] \
  || fail "The installer did not install dravik.exe and Uninstall.exe."
echo "installed: $(cd "$INSTALLED" && ls | tr '\n' ' ')"
# One Start-menu folder for the machine's users, named without the version.
PROGRAMS="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
MENU="$PROGRAMS/Qel Talmo's Dravik/Qel Talmo's Dravik.lnk"
[ -f "$MENU" ] || { find "$WINEPREFIX/drive_c" -name '*.lnk' >&2; fail "The installer made no Start-menu entry in the folder \"Qel Talmo's Dravik\" of all users."; }
echo "Start-menu entry: ${MENU#"$WINEPREFIX/drive_c/"}"
# The entry must start the installed program: its path items end in the
# install folder and dravik.exe (no bin/ between them).
LINK="/$(strings -el "$MENU" | tr '\n' '/')"
[[ "$LINK" == */"Program Files"/*"Qel Talmo's Dravik/dravik.exe/"* && "$LINK" != */bin/* ]] \
  || { strings -el "$MENU" >&2; fail "The Start-menu entry does not point at the installed dravik.exe."; }
BROWSER="$PROGRAMS/Qel Talmo's Dravik/Mission Browser.lnk"
[ -f "$BROWSER" ] && strings -el "$BROWSER" | grep -qx -- "--browser" \
  || fail "The installer made no Start-menu shortcut that starts dravik.exe --browser."
echo "Start-menu shortcut: ${BROWSER#"$WINEPREFIX/drive_c/"}"
# One uninstall entry, without the version in its name (so that the next
# installer finds it), now of this version.
[ "$(installed_version)" = "$VERSION" ] || fail "The uninstall entry names $(installed_version), not $VERSION."
entries="$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | grep -c 'Dravik' || true)"
[ "$entries" -eq 1 ] || fail "There are $entries uninstall entries of Dravik, not one."
echo "installed over $older: one uninstall entry, of $VERSION"
bash "$ROOT/scripts/lib/check-open-with.sh" installed "$WORK/open-with" "$MAKER"

# The same version again repairs: even with the program and its uninstaller
# gone (an uninstall first would fail), everything is back, and nothing asked.
rm -f "$INSTALLED/dravik.exe" "$INSTALLED/Uninstall.exe" "$INSTALLED/Qt6Gui.dll"
wine "$SETUP" /S
for file in dravik.exe Uninstall.exe Qt6Gui.dll; do
  [ -f "$INSTALLED/$file" ] || fail "Installing the same version again did not put back $file."
done
echo "installed again: repaired in place"

# The user's own settings, as the program keeps them: they stay.
wine reg add 'HKCU\Software\VB and VBA Program Settings\QelOpen\Save' /v LastFolder /d 'C:\games' /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Qel Talmo\Dravik\Start' /v Window /d browser /f >/dev/null 2>&1
ACCOUNT="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)"
RECORDS="$ACCOUNT/AppData/Local/Dravik/Switches"
mkdir -p "$RECORDS"
echo kept >"$RECORDS/kept.undo"

# The uninstaller copies itself to %TEMP% and returns at once; wait for its
# work, and for its copy to be gone.
wine "$INSTALLED/Uninstall.exe" /S
for _ in $(seq 150); do
  [ -e "$INSTALLED" ] || [ -n "$(find "$WINEPREFIX/drive_c/users" -name '~nsu*' 2>/dev/null)" ] || break
  sleep 0.2
done
wineserver -w
[ ! -e "$INSTALLED" ] || { find "$INSTALLED" >&2; fail "The uninstaller left the install folder behind."; }
snapshot after
# Every key and file the installer made is gone; what is new since before
# the install is the user's settings alone (and Wine's own keys).
own='^\[HKEY_CURRENT_USER\\Software\\(Wine|VB and VBA Program Settings|Qel Talmo)(\\|\])'
left_keys="$(comm -13 "$WORK/before.keys" "$WORK/after.keys" | grep -Ev "$own" || true)"
[ -z "$left_keys" ] || { echo "$left_keys" >&2; fail "The uninstaller left these registry keys behind."; }
left_files="$(comm -13 "$WORK/before.files" "$WORK/after.files" | grep -v '/AppData/Local/Dravik\(/\|$\)' || true)"
[ -z "$left_files" ] || { echo "$left_files" >&2; fail "The uninstaller left these files behind."; }
gone="$(comm -23 "$WORK/before.keys" "$WORK/after.keys" | grep -v '^\[HKEY_CURRENT_USER\\Software\\Wine' || true)"
[ -z "$gone" ] || { echo "$gone" >&2; fail "The uninstaller removed keys that were there before the install."; }
wine reg query 'HKCU\Software\VB and VBA Program Settings\QelOpen\Save' /v LastFolder 2>/dev/null | grep -q 'C:\\games' \
  && wine reg query 'HKCU\Software\Qel Talmo\Dravik\Start' /v Window 2>/dev/null | grep -q browser \
  && [ -f "$RECORDS/kept.undo" ] \
  || fail "The uninstaller removed the user's own settings or switch records."
bash "$ROOT/scripts/lib/check-open-with.sh" removed
echo "uninstalled again: every key and file of the installer gone, the user's settings kept"

# Nothing of this reached a desktop menu.
menus="$(find "$HOME/.local/share/applications" "$HOME/.local/share/desktop-directories" \
  "$HOME/.config/menus" -type f 2>/dev/null || true)"
[ -z "$menus" ] || { echo "$menus" >&2; fail "Wine wrote desktop menu files."; }
echo "desktop menus: untouched (Wine's menu builder off)"
wineserver -k
