# Shared by scripts/test-windows and scripts/package: the Windows build, Wine,
# and the smoke run of the real program. Needs lib/common.sh first.

# configure_windows_build BUILD_DIR QT_PREFIX [extra cmake args...]
configure_windows_build() {
  local dir="$1" qt="$2"; shift 2
  # A build folder made with another toolchain or Qt cannot be reconfigured.
  if [ -f "$dir/CMakeCache.txt" ] && [ "$(cat "$dir/.qt-prefix" 2>/dev/null)" != "$qt" ]; then
    rm -rf "$dir"
  fi
  mkdir -p "$dir"
  echo "$qt" > "$dir/.qt-prefix"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DDRAVIK_BUILD_BENCH=OFF -DDRAVIK_GTEST_SOURCE_DIR=/usr/src/googletest "$@" >/dev/null
}

# Fonts for Qt's offscreen platform, as a Windows path.
wine_font_dir() { echo 'Z:\usr\share\fonts\truetype\dejavu'; }

# start_wine PREFIX: a quiet Wine of our own in PREFIX (no window, no offer to
# install Mono or Gecko), with a persistent server so each program starts in
# a fraction of a second; stop it with stop_wine.
start_wine() {
  # Wine's menu builder off: nothing the programs here install reaches the
  # desktop menus of the account that runs them.
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # Wine turns Windows paths into Unix file names by the locale; without UTF-8
  # the non-ASCII archive names of the tests cannot exist. C.UTF-8 is built into glibc.
  export LC_ALL=C.UTF-8
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== preparing Wine in $WINEPREFIX"
    (unset DISPLAY WAYLAND_DISPLAY; wineboot --init >/dev/null 2>&1)
    wineserver -w
    # The dialog font, which Wine would otherwise map to a serif face.
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
    wine reg add "$key" /v "MS Shell Dlg" /d "DejaVu Sans" /f >/dev/null 2>&1
    wine reg add "$key" /v "MS Shell Dlg 2" /d "DejaVu Sans" /f >/dev/null 2>&1
    # Windows has Courier New for fixed-pitch text, Wine has none: a face of
    # that name that Wine lists (a substitute alone is not listed to Qt).
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Courier New" /d "DejaVu Sans Mono" /f \
      >/dev/null 2>&1
    wineserver -w
  fi
  # (It fails when a server for this prefix is running already, which serves as well.)
  wineserver -p 2>/dev/null || true
  # Start Wine's services now, with their output going nowhere: started by a
  # test instead, they would inherit its output pipe and ctest would wait on
  # it until the timeout.
  (unset DISPLAY WAYLAND_DISPLAY; wineboot >/dev/null 2>&1)
}

# Every Wine call here names a prefix of these scripts: without one, Wine
# would use (and these calls would stop) the programs of the user's own prefix.
require_own_prefix() {
  [ -n "${WINEPREFIX:-}" ] || { echo "$1: no WINEPREFIX of our own is set (start_wine PREFIX first)." >&2; exit 1; }
}

stop_wine() {
  require_own_prefix stop_wine
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# windows_smoke_run APP_DIR WORK_DIR MAKE_SAMPLE_EXE: runs APP_DIR/dravik.exe
# under Wine (in the prefix start_wine set) in an Xvfb display and drives it with
# xdotool the way a user would: the main window appears with its caption, the
# chooser opens, the sample archive is typed into the chooser's path box and
# opened, and the first enabled mission is switched off with "Disable
# Selected". The archive's bytes must show exactly that one header change.
# Leaves WORK_DIR/windows.png.
windows_smoke_run() {
  local app="$1" work="$2" maker="$3"
  require_own_prefix windows_smoke_run
  mkdir -p "$work/Sample folder"
  local sample="$work/Sample folder/Sample Missions.pff"
  local sample_win
  sample_win="$(winepath -w "$sample")"
  "$(dirname "$maker")/../../wine-run" "$maker" "$sample_win" >/dev/null
  [ -s "$sample" ] || { echo "The sample archive was not made." >&2; return 1; }
  cp "$sample" "$work/before.pff"

  # Wine's desktop process draws for every program of the prefix on the
  # display it started with; a Wine started for the tests has none. So this
  # run has a Wine of its own, started inside the Xvfb display.
  stop_wine

  cat > "$work/drive.sh" <<DRIVE
set -euo pipefail
export WINEPREFIX='$WINEPREFIX'
wineserver -p 2>/dev/null || true
wineboot >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true' EXIT
# Wine draws the frame and caption itself (there is no window manager in
# Xvfb), so the screenshot shows the window as Windows would.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
cd "$app"
# Only what the folder holds: no build or MinGW folders on the DLL path.
# The classic window asked for: the prefix may remember the browser as the one used last.
env -u WINEPATH wine "$app/dravik.exe" --classic >"$work/dravik.log" 2>&1 &
APP=\$!
find_window() {
  local w
  for _ in \$(seq 150); do
    w=\$(xdotool search --onlyvisible --name "^\$1\\\$" 2>/dev/null | head -1) && [ -n "\$w" ] && { echo "\$w"; return 0; }
    sleep 0.2
  done
  echo "No window named '\$1' appeared." >&2
  import -window root "$work/failed.png"
  return 1
}
# click WINDOW CLIENT_WIDTH CLIENT_HEIGHT X Y: a click at a point of the
# window's client area, past the frame and caption Wine draws around it.
click() {
  eval \$(xdotool getwindowgeometry --shell "\$1")
  local border=\$(( (WIDTH - \$2) / 2 ))
  local top=\$(( HEIGHT - \$3 - border ))
  xdotool mousemove \$((X + border + \$4)) \$((Y + top + \$5))
  sleep 0.3
  xdotool click 1
}
WIN=\$(find_window "Qel Talmo's Dravik")
sleep 1.5
import -window root "$work/01-started.png"
eval \$(xdotool getwindowgeometry --shell "\$WIN")
echo "main window: \${WIDTH}x\${HEIGHT} at \$X,\$Y" >>"$work/drive.log"
# Client sizes at 96 dpi: the main window 625x395, the chooser 441x371.
# "Open Pff File" is the first button at the top left.
click "\$WIN" 625 395 70 36
# The chooser's caption is the design's alone, with no program name after it.
CHOOSER=\$(find_window "Qel Open")
sleep 1
eval \$(xdotool getwindowgeometry --shell "\$CHOOSER")
echo "chooser: \${WIDTH}x\${HEIGHT} at \$X,\$Y" >>"$work/drive.log"
import -window root "$work/02-chooser.png"
# The path box runs along the bottom left.
click "\$CHOOSER" 441 371 100 360
xdotool key ctrl+a
xdotool type --delay 20 '$sample_win'
sleep 0.3
# "Open", at the bottom right.
click "\$CHOOSER" 441 371 396 356
for _ in \$(seq 100); do
  xdotool search --onlyvisible --name "^Qel Open" >/dev/null 2>&1 || break
  sleep 0.2
done
sleep 1.5
import -window root "$work/03-opened.png"
# The first line of the Enabled list, then "Disable Selected" below it; on a
# busy machine the list may still be filling, so try again until the archive
# shows the change.
for attempt in 1 2 3; do
  click "\$WIN" 625 395 200 32
  sleep 0.5
  click "\$WIN" 625 395 210 368
  for _ in \$(seq 25); do
    cmp -s "$work/before.pff" "$sample" || break 2
    sleep 0.2
  done
  echo "attempt \$attempt: the archive did not change yet" >>"$work/drive.log"
done
sleep 1.5
import -window "\$WIN" "$work/windows.png"
kill \$APP 2>/dev/null || true
DRIVE
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh"
  check_one_mission_switched "$work/before.pff" "$sample"
}

# check_one_mission_switched BEFORE AFTER: the archives differ only in one
# mission header: "BMS" became "Qel" and the type mask moved, seven bytes or
# fewer within the header's first 128 bytes.
check_one_mission_switched() {
  python3 - "$1" "$2" <<'PY'
import sys
before, after = (open(p, "rb").read() for p in sys.argv[1:3])
if len(before) != len(after):
    sys.exit("the archive changed its length")
diff = [i for i in range(len(before)) if before[i] != after[i]]
if not diff:
    sys.exit("the archive did not change: no mission was switched")
first = diff[0]
if len(diff) > 7 or diff[-1] - first >= 128:
    sys.exit(f"more than one header changed: {len(diff)} bytes from {first} to {diff[-1]}")
if before[first:first + 3] != b"BMS" or after[first:first + 3] != b"Qel":
    sys.exit(f"the change at {first} is not BMS -> Qel: {before[first:first+3]!r} -> {after[first:first+3]!r}")
print(f"archive: one mission switched off (header at byte {first}, {len(diff)} bytes changed)")
PY
}

# judge_windows_tests BUILD KNOWN_LIST: reads the ctest run in BUILD/ctest.log;
# fails on any failure that KNOWN_LIST does not name, names every known one,
# and says when a known one passed.
judge_windows_tests() {
  local build="$1" known="$2"
  local summary
  summary="$(grep -E 'tests passed, [0-9]+ tests failed out of' "$build/ctest.log" || true)"
  if [ -z "$summary" ]; then
    tail -n 60 "$build/ctest.log"
    echo "ctest did not finish under Wine (log: $build/ctest.log)." >&2
    return 1
  fi
  python3 - "$build/ctest.log" "$build/Testing/Temporary/LastTestsFailed.log" "$known" <<'PY'
import os, re, sys
log, failed_log, known_file = sys.argv[1:4]
known = [l.strip() for l in open(known_file) if l.strip() and not l.startswith("#")]
text = open(log, encoding="utf-8", errors="replace").read()
ran = re.findall(r"Test +#\d+: (\S+)", text)
failed = []
if os.path.exists(failed_log):
    failed = [l.split(":", 1)[1].split("  #")[0].strip() for l in open(failed_log) if ":" in l]
is_known = lambda name: any(name.startswith(k) for k in known)
unexpected = [f for f in failed if not is_known(f)]
known_failed = [f for f in failed if is_known(f)]
skipped = re.findall(r"Test +#\d+: (\S+) .*Skipped", text)
known_passed = [n for n in ran if is_known(n) and n not in failed]
print(f"Windows tests: {len(ran)} run, {len(ran) - len(failed) - len(skipped)} passed, "
      f"{len(skipped)} skipped by the test itself, "
      f"{len(known_failed)} known to fail under Wine, {len(unexpected)} failed unexpectedly")
for f in known_failed:
    print(f"  known failure (scripts/windows-known-failures.txt): {f}")
for k in skipped:
    print(f"  skipped by the test itself: {k}")
for p in known_passed:
    print(f"  listed as failing but passed, strike it off: {p}")
if unexpected:
    print(open(log, encoding="utf-8", errors="replace").read()[-20000:])
    for f in unexpected:
        print(f"  FAILED: {f}")
    sys.exit(1)
PY
}
