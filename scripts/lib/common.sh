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
  xvfb xauth imagemagick fonts-dejavu-core fontconfig
  clang libclang-rt-14-dev
)

# What the Windows build of the core needs: the MinGW-w64 cross compiler,
# GoogleTest's sources to build for it, and Wine to run the tests.
DRAVIK_WINDOWS_PACKAGES=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix googletest
  libcli11-dev nlohmann-json3-dev  # header-only, for dravik-cli
  wine wine64
)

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
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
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

# The fuzz build: clang, libFuzzer and the sanitizers, core only.
build_fuzzer() {
  configure_and_build "$ROOT/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DDRAVIK_BUILD_FUZZ=ON \
    -DDRAVIK_BUILD_UI=OFF -DDRAVIK_BUILD_TESTS=OFF -DDRAVIK_BUILD_BENCH=OFF
}

# replay_fuzz_regressions: runs every input kept in fuzz/regressions/ (all
# but the notes, *.md) once through the fuzz binary; fails if any still breaks.
replay_fuzz_regressions() {
  local dir="$ROOT/build-fuzz"
  local inputs=()
  local f
  while IFS= read -r -d '' f; do inputs+=("$f"); done \
    < <(find "$ROOT/fuzz/regressions" -type f ! -name '*.md' ! -name '.gitkeep' -print0 | sort -z)
  if [ "${#inputs[@]}" -eq 0 ]; then
    echo "fuzz regressions: none kept"
    return 0
  fi
  local status=0
  "$dir/fuzz/archive_fuzzer" "${inputs[@]}" >"$dir/regressions.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$dir/regressions.log"
    echo "A kept fuzz regression fails again (exit $status); see $dir/regressions.log." >&2
    return "$status"
  fi
  echo "fuzz regressions: ${#inputs[@]} inputs replayed, all pass"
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
