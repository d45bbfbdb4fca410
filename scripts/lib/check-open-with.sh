#!/usr/bin/env bash
# Checks the installer's "Open with" registration for .pff files in the Wine
# prefix that WINEPREFIX names (run under an X display, as the installer check is):
#   check-open-with.sh installed WORK MAKE_SAMPLE
#       the program is offered for .pff files without being made their
#       default, and its registered command opens an archive: started the way
#       the shell starts it, the program shows the archive, whose first
#       mission is then switched off with the mouse
#   check-open-with.sh removed
#       the uninstaller took all of that back
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/lib/windows.sh"
require_own_prefix check-open-with.sh

PROGID=io.github.qeltalmo.Dravik.pff
# The installer registers it for the machine's users, as it installs the program.
CLASSES='HKLM\Software\Classes'
query() { wine reg query "$@" 2>/dev/null | tr -d '\r'; }
fail() { echo "$*" >&2; exit 1; }
# A key's default value; "" when it has none (reg shows "(value not set)").
default_value() {
  query "$1" /ve | sed -n 's/^ *(Default) *REG_SZ *//p' | grep -vx '(value not set)' || true
}

case "$1" in
  installed)
    work="$2" maker="$3"
    query "$CLASSES\\.pff\\OpenWithProgids" /v "$PROGID" | grep -q "$PROGID" \
      || fail "The installer did not add Dravik to the \"Open with\" choices for .pff."
    query "$CLASSES\\Applications\\dravik.exe\\SupportedTypes" /v .pff | grep -q '\.pff' \
      || fail "The installer did not name .pff among dravik.exe's file types."
    default="$(default_value "$CLASSES\\.pff")"
    [ -z "$default" ] || fail "The installer made '$default' the default program for .pff."
    command="$(default_value "$CLASSES\\$PROGID\\shell\\open\\command")"
    expected="\"C:\\Program Files\\Qel Talmo's Dravik\\dravik.exe\" \"%1\""
    [ "$command" = "$expected" ] || fail "The registered command is '$command', not '$expected'."
    echo "Open with: $PROGID runs $command"

    # The shell puts the file's path in for %1.
    mkdir -p "$work"
    sample="$work/Opened from the desktop.pff"
    "$maker" "$sample" >/dev/null
    cp "$sample" "$work/before.pff"
    program="$(winepath -u "$(sed 's/^"\([^"]*\)".*/\1/' <<<"$command")")"
    # Wine draws the frame itself, as in the smoke run, so the clicks below land alike.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    (cd "$work" && exec wine "$program" "$(winepath -w "$sample")" >"$work/dravik.log" 2>&1) &
    # Ended below with the prefix's server; no word from the shell about that.
    disown $!
    win=""
    for _ in $(seq 150); do
      win="$(xdotool search --onlyvisible --name "^Qel Talmo's Dravik\$" 2>/dev/null | head -1)" || true
      [ -n "$win" ] && break
      sleep 0.2
    done
    [ -n "$win" ] || { import -window root "$work/failed.png"; fail "The registered command showed no window."; }
    sleep 2
    # click X Y: a point of the main window's client area (625x395 at 96 dpi), past Wine's frame.
    click() {
      eval "$(xdotool getwindowgeometry --shell "$win")"
      local border=$(( (WIDTH - 625) / 2 ))
      local top=$(( HEIGHT - 395 - border ))
      xdotool mousemove $((X + border + $1)) $((Y + top + $2))
      sleep 0.3
      xdotool click 1
    }
    # The archive is open without the chooser: its first enabled mission, then "Disable Selected".
    for attempt in 1 2 3; do
      click 200 32
      sleep 0.5
      click 210 368
      for _ in $(seq 25); do
        cmp -s "$work/before.pff" "$sample" || break 2
        sleep 0.2
      done
      echo "attempt $attempt: the archive did not change yet" >>"$work/drive.log"
    done
    sleep 1.5
    import -window "$win" "$work/opened-from-the-desktop.png"
    # Ends the program with the prefix's server, so that nothing keeps its files open for the uninstaller.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    check_one_mission_switched "$work/before.pff" "$sample"
    echo "the registered command opened the archive"
    ;;
  removed)
    for key in "$CLASSES\\$PROGID" "$CLASSES\\Applications\\dravik.exe"; do
      if query "$key" >/dev/null; then fail "The uninstaller left $key behind."; fi
    done
    if query "$CLASSES\\.pff\\OpenWithProgids" /v "$PROGID" | grep -q "$PROGID"; then
      fail "The uninstaller left Dravik among the \"Open with\" choices for .pff."
    fi
    echo "Open with: taken back"
    ;;
  *)
    fail "usage: check-open-with.sh installed WORK MAKE_SAMPLE | removed"
    ;;
esac
