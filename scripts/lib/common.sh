# Shared by scripts/run and scripts/test: install what a fresh Debian machine lacks.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Packages the build, the tests, the screenshots and the fuzzer need.
DRAVIK_PACKAGES=(
  cmake ninja-build g++
  qt6-base-dev
  libgtest-dev
  libcli11-dev nlohmann-json3-dev  # header-only, for dravik-cli
  python3-jsonschema  # the cli tests check the tool's --json against docs/json
  xvfb xauth imagemagick fonts-dejavu-core fonts-dejavu-extra fontconfig
  clang libclang-rt-14-dev
  # the end-to-end tests: a session bus with the accessibility registry,
  # AT-SPI for Python, XTest input; and memcheck
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0 xdotool valgrind
)

# What scripts/build-qt-windows needs to make Qt for Windows from Debian's
# source of the installed Qt: the host Qt (its moc, rcc, uic and CMake files),
# the MinGW-w64 cross compiler and the tools that unpack a Debian source.
DRAVIK_QT_WINDOWS_PACKAGES=(
  cmake ninja-build perl
  qt6-base-dev qt6-base-dev-tools
  g++-mingw-w64-x86-64-posix
  dpkg-dev xz-utils
)

# What the Windows build and its tests need on top: GoogleTest's sources to
# build for Windows, Wine to run the tests and the program, Xvfb and xdotool
# for the smoke run, fonts for the offscreen platform, and the header-only
# libraries of the command-line tool.
DRAVIK_WINDOWS_PACKAGES=(
  "${DRAVIK_QT_WINDOWS_PACKAGES[@]}"
  googletest
  wine wine64
  xvfb xauth xdotool imagemagick fonts-dejavu-core fonts-dejavu-extra
  libcli11-dev nlohmann-json3-dev
)

# What scripts/package needs: NSIS for the installer (through CPack), zip,
# and dpkg-dev for the .debs' dependencies; appstream checks the metainfo,
# shared-mime-info the file type of .pff archives, groff the man pages,
# systemd (systemd-analyze) and man-db the service template.
DRAVIK_PACKAGE_PACKAGES=(
  nsis zip unzip dpkg-dev file appstream desktop-file-utils shared-mime-info
  groff-base man-db systemd
)

# What the fleet test of the Ansible module needs: Debian's ansible-core.
DRAVIK_FLEET_PACKAGES=(ansible-core)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  update_package_lists
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

# How long a script waits for another program (an upgrade, another helper's
# install) to release the package manager's lock, in seconds.
APT_LOCK_WAIT="${DRAVIK_APT_LOCK_WAIT:-900}"

# apt-get as root; it waits for dpkg's lock rather than failing at once.
apt_get() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$APT_LOCK_WAIT" "$@"
}

# apt-get update, which does not wait for the lists' lock that another update
# holds (DPkg::Lock::Timeout covers dpkg's lock only): it is tried again until
# that lock is free.
update_package_lists() {
  local waited=0 out
  until out="$(apt_get update -qq 2>&1)"; do
    if ! grep -q "Could not get lock" <<<"$out" || [ "$waited" -ge "$APT_LOCK_WAIT" ]; then
      echo "$out" >&2
      return 1
    fi
    [ "$waited" -gt 0 ] || echo "Waiting for another program to release apt's lock..." >&2
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$out" ] || echo "$out"
}

configure() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# configure_and_build BUILD_DIR [extra cmake args...]: everything, tests included.
configure_and_build() {
  configure "$@"
  cmake --build "$1" -j "$JOBS"
}

# build_program BUILD_DIR: only what a user runs: the program, the
# command-line tool and the sample maker.
build_program() {
  local dir="$1"
  configure "$dir"
  cmake --build "$dir" -j "$JOBS" --target dravik dravik-cli make_sample_archive
}

# memcheck_tests BUILD_DIR: the window tests and the end-to-end tests once
# under valgrind's memcheck, which sees what the sanitizers cannot: reads and
# writes inside Qt's own (uninstrumented) code, such as a widget's event
# handler going on in a widget that was freed under it. Any invalid read or
# write, use of freed memory or jump on uninitialised values fails, except
# what tests/valgrind.supp names as the libraries' own; leaks are left to the
# sanitizer build. Logs go to BUILD_DIR/memcheck/.
memcheck_tests() {
  local build="$1" logs="$1/memcheck"
  rm -rf "$logs"
  mkdir -p "$logs"
  local memcheck=(valgrind --tool=memcheck --error-exitcode=99 --errors-for-leak-kinds=none
                  --leak-check=no --num-callers=40 --suppressions="$ROOT/tests/valgrind.supp")
  # PCRE2's JIT code (Qt's regular expressions) is code memcheck cannot follow.
  export QT_ENABLE_REGEXP_JIT=0
  # Every case of the window test programs.
  local program name status
  for program in tests/ui/main/main_window_tests tests/ui/chooser/chooser_tests \
                 tests/ui/browser/browser_tests; do
    name="$(basename "$program")"
    status=0
    QT_QPA_PLATFORM=offscreen timeout 600 "${memcheck[@]}" --log-file="$logs/$name.log" \
      "$build/$program" --gtest_brief=1 >"$logs/$name.out" 2>&1 \
      || status=$?
    if [ "$status" -ne 0 ]; then
      tail -n 20 "$logs/$name.out"
      sed -n '/== [A-Z][a-z]* .*\(Invalid\|uninitialised\|free\)/,$p' "$logs/$name.log" | head -n 60
      echo "$name failed under memcheck (exit $status); see $logs/$name.log" >&2
      return 1
    fi
    echo "$name under memcheck: $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$logs/$name.log")"
  done
  # Each end-to-end test starts the program under memcheck, log beside its session.
  DRAVIK_E2E_LAUNCHER="$(printf '%q ' "${memcheck[@]}") --log-file=%LOG%" \
    ctest --test-dir "$build" -L e2e --output-on-failure -j "$JOBS"
}

# The fuzz build: clang, libFuzzer and the sanitizers, core only.
build_fuzzer() {
  configure_and_build "$ROOT/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DDRAVIK_BUILD_FUZZ=ON \
    -DDRAVIK_BUILD_UI=OFF -DDRAVIK_BUILD_TESTS=OFF -DDRAVIK_BUILD_BENCH=OFF
}

# replay_fuzz_regressions [FUZZER FOLDER]: runs every input kept in FOLDER
# (fuzz/regressions/ by default, for archive_fuzzer; records/ in it is the
# records fuzzer's) once through the fuzz binary, all but the notes (*.md);
# fails if any still breaks.
replay_fuzz_regressions() {
  local fuzzer="${1:-archive_fuzzer}" kept="${2:-$ROOT/fuzz/regressions}"
  local dir="$ROOT/build-fuzz"
  local inputs=()
  local f
  while IFS= read -r -d '' f; do inputs+=("$f"); done \
    < <(find "$kept" -mindepth 1 -path "$ROOT/fuzz/regressions/records" -prune -o \
             -type f ! -name '*.md' ! -name '.gitkeep' -print0 | sort -z)
  if [ "${#inputs[@]}" -eq 0 ]; then
    echo "$fuzzer regressions: none kept"
    return 0
  fi
  local status=0
  "$dir/fuzz/$fuzzer" "${inputs[@]}" >"$dir/$fuzzer-regressions.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$dir/$fuzzer-regressions.log"
    echo "A kept fuzz regression fails again (exit $status); see $dir/$fuzzer-regressions.log." >&2
    return "$status"
  fi
  echo "$fuzzer regressions: ${#inputs[@]} inputs replayed, all pass"
}

# run_records_fuzzer SECONDS: replays the records fuzzer's kept regressions,
# then fuzzes the records for that long (0: not at all) on top of seeds from
# records the batch itself leaves; findings land in build-fuzz/records-findings/.
run_records_fuzzer() {
  local seconds="$1"
  local dir="$ROOT/build-fuzz"
  replay_fuzz_regressions records_fuzzer "$ROOT/fuzz/regressions/records"
  if [ "$seconds" -le 0 ]; then
    return 0
  fi
  rm -rf "$dir/records-seeds"
  "$dir/fuzz/make_record_seeds" "$dir/records-seeds" >/dev/null
  mkdir -p "$dir/records-corpus" "$dir/records-findings"
  local status=0
  "$dir/fuzz/records_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/records-findings/" -print_final_stats=1 \
    "$dir/records-corpus" "$dir/records-seeds" >"$dir/records-fuzz.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$dir/records-fuzz.log"
    echo "The records fuzzer found a fault (exit $status); the input is in $dir/records-findings/." >&2
    return "$status"
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
    "$dir/records-fuzz.log"
  echo "records corpus: $(find "$dir/records-corpus" -type f | wc -l) inputs (full log: $dir/records-fuzz.log)"
}

# run_fuzzer SECONDS: replays the kept regressions, then fuzzes the archive
# commands for that long (0: not at all) on top of fresh seeds and the corpus
# kept in build-fuzz/corpus; fails on any finding, which lands in
# build-fuzz/findings/.
run_fuzzer() {
  local seconds="$1"
  local dir="$ROOT/build-fuzz"
  replay_fuzz_regressions
  # libFuzzer takes -max_total_time=0 as "forever".
  if [ "$seconds" -le 0 ]; then
    return 0
  fi
  rm -rf "$dir/seeds"
  "$dir/fuzz/make_fuzz_seeds" "$dir/seeds" >/dev/null
  mkdir -p "$dir/corpus" "$dir/findings"
  local status=0
  "$dir/fuzz/archive_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict="$ROOT/fuzz/pff.dict" -artifact_prefix="$dir/findings/" -print_final_stats=1 \
    "$dir/corpus" "$dir/seeds" >"$dir/fuzz.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$dir/fuzz.log"
    echo "The fuzzer found a fault (exit $status); the input is in $dir/findings/." >&2
    return "$status"
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/fuzz.log" | tail -n 1
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$dir/fuzz.log"
  echo "corpus: $(find "$dir/corpus" -type f | wc -l) inputs (full log: $dir/fuzz.log)"
}

# check_file_type STAGE: the staged Linux install under STAGE/usr offers the
# program for .pff files: the desktop entry takes a file (%f) and names the
# MIME type that the package's shared-mime-info file defines for *.pff.
check_file_type() {
  local share="$1/usr/share" id=io.github.qeltalmo.Dravik
  local desktop="$share/applications/$id.desktop" mime="$share/mime/packages/$id.xml"
  [ -f "$mime" ] || { echo "no MIME type file $mime" >&2; return 1; }
  grep -qE '^Exec=dravik %f$' "$desktop" || { echo "the desktop entry does not take a file (%f)" >&2; return 1; }
  local type
  type="$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mime")"
  grep -qE "^MimeType=(.*;)?$type;" "$desktop" \
    || { echo "the desktop entry does not name $type" >&2; return 1; }
  # Built as the desktop builds it, the database must map *.pff to that type.
  local db
  db="$(mktemp -d)"
  mkdir -p "$db/packages"
  cp "$mime" "$db/packages/"
  update-mime-database "$db" >/dev/null 2>&1 || { echo "update-mime-database failed" >&2; rm -rf "$db"; return 1; }
  if ! grep -qx "[0-9]*:$type:\*\.pff" "$db/globs2"; then
    echo "shared-mime-info does not map *.pff to $type:" >&2; cat "$db/globs2" >&2; rm -rf "$db"; return 1
  fi
  rm -rf "$db"
  echo "file type: *.pff is $type, opened by the desktop entry with its path"
}

# check_man_pages STAGE: every man page of the staged install formats
# without a single warning of groff's (-ww: all of them).
check_man_pages() {
  local page out status=0
  for page in "$1"/usr/share/man/man1/*.1; do
    out="$(groff -man -ww -z "$page" 2>&1)" || status=1
    if [ -n "$out" ]; then echo "$out" >&2; status=1; fi
  done
  [ "$status" -eq 0 ] || { echo "groff -man -ww finds faults in the man pages above" >&2; return 1; }
  echo "man pages: $(cd "$1/usr/share/man/man1" && ls | tr '\n' ' ')free of groff warnings"
}

# check_service_unit STAGE: the staged service template passes systemd-analyze
# verify. The tool it runs is not installed yet, so a copy of the template
# runs the staged one, with the staged man pages for its Documentation=.
check_service_unit() {
  local stage="$1" unit="$1/usr/lib/systemd/system/dravik-apply@.service"
  [ -f "$unit" ] || { echo "no service template $unit" >&2; return 1; }
  grep -qx 'ExecStart=/usr/bin/dravik-cli apply ${ARCHIVE} ${PRESET} --quiet --wait 60 $OPTIONS' "$unit" \
    || { echo "the service template does not run the installed dravik-cli's apply:" >&2; grep ExecStart "$unit" >&2; return 1; }
  if ! command -v systemd-analyze >/dev/null; then
    echo "service template: not verified, this machine has no systemd-analyze (package systemd)"
    return 0
  fi
  local dir out
  dir="$(mktemp -d)"
  sed "s|^ExecStart=/usr/bin/dravik-cli |ExecStart=$stage/usr/bin/dravik-cli |" "$unit" >"$dir/dravik-apply@.service"
  if ! out="$(MANPATH="$stage/usr/share/man" systemd-analyze verify "$dir/dravik-apply@.service" 2>&1)" \
     || [ -n "$out" ]; then
    echo "$out" >&2; rm -rf "$dir"
    echo "systemd-analyze verify rejects dravik-apply@.service" >&2; return 1
  fi
  rm -rf "$dir"
  echo "service template: dravik-apply@.service passes systemd-analyze verify"
}

# check_deb_contents DRAVIK_DEB DRAVIK_CLI_DEB: the window's package depends
# on the windows' face and on the tool's package of the same version, and
# carries the file type of .pff archives; the tool's package carries the tool,
# its man page, the service template and the reports' schemas, and depends
# on nothing of Qt and on no font.
check_deb_contents() {
  local gui="$1" cli="$2" version gui_files cli_files
  version="$(dpkg-deb -f "$gui" Version)"
  # Listed once each: grep -q ends a pipe early, which dpkg-deb takes badly.
  gui_files="$(dpkg-deb -c "$gui" | awk '{print $6}')"
  cli_files="$(dpkg-deb -c "$cli" | awk '{print $6}')"
  dpkg-deb -f "$gui" Depends | grep -qw fonts-dejavu-extra \
    || { echo "$(basename "$gui") does not depend on fonts-dejavu-extra" >&2; return 1; }
  dpkg-deb -f "$gui" Depends | grep -qF "dravik-cli (= $version)" \
    || { echo "$(basename "$gui") does not depend on dravik-cli (= $version)" >&2; return 1; }
  grep -qx './usr/share/mime/packages/io.github.qeltalmo.Dravik.xml' <<<"$gui_files" \
    || { echo "$(basename "$gui") lacks its MIME type file" >&2; return 1; }
  grep -qx './usr/share/man/man1/dravik.1' <<<"$gui_files" \
    || { echo "$(basename "$gui") lacks the man page dravik(1)" >&2; return 1; }
  ! grep -qx './usr/bin/dravik-cli' <<<"$gui_files" \
    || { echo "$(basename "$gui") carries dravik-cli, which is dravik-cli's" >&2; return 1; }
  local file
  for file in /usr/bin/dravik-cli /usr/share/man/man1/dravik-cli.1 /usr/lib/systemd/system/dravik-apply@.service \
              /usr/share/doc/dravik/json/list.schema.json; do
    grep -qxF ".$file" <<<"$cli_files" || { echo "$(basename "$cli") lacks $file" >&2; return 1; }
  done
  [ "$(dpkg-deb -f "$cli" Version)" = "$version" ] || { echo "the two packages' versions differ" >&2; return 1; }
  local depends
  depends="$(dpkg-deb -f "$cli" Depends)"
  if grep -qiE 'qt|font' <<<"$depends"; then
    echo "$(basename "$cli") depends on Qt or a font: $depends" >&2; return 1
  fi
  echo "packages: $(basename "$cli") depends on $depends; $(basename "$gui") on dravik-cli and the rest"
}

# deb_test: installs the files of the build in build/ into a staging folder
# and validates the desktop entry, metainfo, man pages and service template;
# makes the two .debs from the same build and, when running as root and no
# other dravik package is installed (CI), installs the tool's package alone
# with apt and runs it, then the window's and runs both programs, and removes
# them again one by one. DRAVIK_DEB_TEST=0 leaves the install out.
deb_test() {
  local build="$ROOT/build"
  rm -rf "$build/stage" "$build/packages"
  DESTDIR="$build/stage" cmake --install "$build" --prefix /usr >/dev/null
  desktop-file-validate "$build"/stage/usr/share/applications/*.desktop
  appstreamcli validate --no-net "$build"/stage/usr/share/metainfo/*.metainfo.xml
  check_file_type "$build/stage"
  check_man_pages "$build/stage"
  check_service_unit "$build/stage"
  (cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; return 1; }
  local deb cli_deb
  deb="$(ls "$build"/packages/dravik_*_amd64.deb)"
  cli_deb="$(ls "$build"/packages/dravik-cli_*_amd64.deb)"
  local d
  for d in "$cli_deb" "$deb"; do
    echo "package: $(basename "$d"), $(du -k "$d" | cut -f1) kB; $(dpkg-deb -f "$d" Depends)"
  done
  check_deb_contents "$deb" "$cli_deb"
  if [ "$(id -u)" -ne 0 ] || [ "${DRAVIK_DEB_TEST:-1}" = 0 ]; then
    echo "Not installing the .debs (needs root; DRAVIK_DEB_TEST=0 turns it off)."
    return 0
  fi
  local p
  for p in dravik dravik-cli; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "A $p package is installed already; leaving it alone and not testing the install."
      return 0
    fi
  done
  local status=0 home
  home="$(mktemp -d)"
  "$build/src/app/make_sample_archive" "$home/Sample.pff" >/dev/null
  # The tool's package alone: what a host installs.
  apt_get install -y -qq --no-install-recommends "$cli_deb" >"$build/deb-install.log" 2>&1 \
    || { cat "$build/deb-install.log"; rm -rf "$home"; return 1; }
  {
    /usr/bin/dravik-cli --version | tee "$build/cli-version.txt" || status=1
    grep -qF "$(dpkg-deb -f "$deb" Version)" "$build/cli-version.txt" || status=1
    [ ! -e /usr/bin/dravik ] || { echo "dravik-cli's package installed the window" >&2; status=1; }
    if ldd /usr/bin/dravik-cli | grep -qi qt; then
      echo "the installed dravik-cli links Qt:" >&2; ldd /usr/bin/dravik-cli >&2; status=1
    fi
    HOME="$home" XDG_STATE_HOME="$home/state" /usr/bin/dravik-cli status "$home/Sample.pff" >"$home/status.txt" \
      && grep -qx 'missions: 12' "$home/status.txt" \
      || { echo "the installed dravik-cli cannot read the sample archive" >&2; cat "$home/status.txt" >&2; status=1; }
    man -w dravik-cli >/dev/null || { echo "man does not find dravik-cli(1)" >&2; status=1; }
    local out
    if command -v systemd-analyze >/dev/null; then
      out="$(systemd-analyze verify /usr/lib/systemd/system/dravik-apply@.service 2>&1)" && [ -z "$out" ] \
        || { echo "$out" >&2; echo "the installed service template fails systemd-analyze verify" >&2; status=1; }
    fi
    [ "$status" -eq 0 ] && echo "installed dravik-cli alone: it runs, links no Qt, has its man page and service"
  } || status=1
  apt_get install -y -qq --no-install-recommends "$deb" >>"$build/deb-install.log" 2>&1 \
    || { cat "$build/deb-install.log"; status=1; }
  {
    [ -f /usr/share/applications/io.github.qeltalmo.Dravik.desktop ] || status=1
    [ -f /usr/share/icons/hicolor/scalable/apps/io.github.qeltalmo.Dravik.svg ] || status=1
    man -w dravik >/dev/null || { echo "man does not find dravik(1)" >&2; status=1; }
    # The package's triggers put the file type into the desktop's databases.
    grep -q '<glob pattern="\*.pff"/>' /usr/share/mime/application/x-pff-archive.xml \
      || { echo "the installed MIME database lacks application/x-pff-archive" >&2; status=1; }
    grep -q '^application/x-pff-archive=.*io.github.qeltalmo.Dravik.desktop' \
      /usr/share/applications/mimeinfo.cache \
      || { echo "the desktop's MIME cache does not offer dravik for .pff" >&2; status=1; }
    # The program must start and keep running until it is stopped.
    local args
    for args in "" "$home/Sample.pff"; do
      # shellcheck disable=SC2086 # no argument, or the archive as a file manager passes it
      HOME="$home" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=offscreen /usr/bin/dravik ${args:+"$args"} &
      local pid=$!
      sleep 2
      if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"; wait "$pid" 2>/dev/null || true
        echo "installed dravik ran on the offscreen platform${args:+ with an archive to open}"
      else
        echo "installed dravik did not stay up${args:+ with an archive to open}" >&2; status=1
      fi
    done
  } || status=1
  rm -rf "$home"
  apt_get remove -y -qq dravik >/dev/null 2>&1 || status=1
  [ ! -e /usr/bin/dravik ] || { echo "removing the package left /usr/bin/dravik" >&2; status=1; }
  [ -x /usr/bin/dravik-cli ] || { echo "removing the window's package took dravik-cli too" >&2; status=1; }
  [ ! -e /usr/share/mime/application/x-pff-archive.xml ] \
    || { echo "removing the package left its MIME type in the database" >&2; status=1; }
  ! grep -q 'io.github.qeltalmo.Dravik.desktop' /usr/share/applications/mimeinfo.cache 2>/dev/null \
    || { echo "removing the package left dravik in the desktop's MIME cache" >&2; status=1; }
  # Purged: with maintainer scripts of its own, a removed package stays listed
  # (as "config-files") until then.
  apt_get purge -y -qq dravik-cli >/dev/null 2>&1 || status=1
  ! dpkg-query -W dravik-cli >/dev/null 2>&1 || { echo "dpkg still lists dravik-cli" >&2; status=1; }
  local left
  for left in /usr/bin/dravik-cli /usr/lib/systemd/system/dravik-apply@.service /usr/share/man/man1/dravik-cli.1; do
    [ ! -e "$left" ] || { echo "removing dravik-cli left $left" >&2; status=1; }
  done
  [ "$status" -eq 0 ] && echo "The two .debs installed, ran and were removed."
  return "$status"
}
