# scripts/lib.sh: shared by scripts/run and scripts/test (sourced, not run).
# Installs what scripts/packages.txt lists and is missing, then configures
# and builds the default preset in build/.

ZELTO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

zelto_die() {
  echo "zelto: $*" >&2
  exit 1
}

zelto_install_packages() {
  local wanted missing=()
  wanted=$(grep -v '^[[:space:]]*#' "$ZELTO_ROOT/scripts/packages.txt" | sed '/^[[:space:]]*$/d')
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "zelto: installing ${#missing[@]} missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || zelto_die "packages are missing (${missing[*]}) and this user is not root and has no sudo: install them as root with apt-get install"
    sudo="sudo"
  fi
  command -v apt-get >/dev/null || zelto_die "apt-get was not found: Zelto's scripts expect Debian 12; install these packages by hand: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq || zelto_die "apt-get update failed: check the network and the apt sources"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    || zelto_die "apt-get install failed for: ${missing[*]}"
}

# zelto_build [program|benchmarks|compiled-benchmarks]: everything but the
# benchmarks; with "program" only the program and what it runs; with
# "benchmarks" the benchmarks of bench/ too, optimised as the program is, to
# be run; with "compiled-benchmarks" the benchmarks compiled as the tests
# are (CI builds them only so that they keep compiling, and runs none).
zelto_build() {
  local benchmarks=OFF bench_optimization="" target=()
  case "${1:-}" in
    benchmarks) benchmarks=ON ;;
    compiled-benchmarks) benchmarks=ON bench_optimization=-Og ;;
    program) target=(--target zelto) ;;
  esac
  cd "$ZELTO_ROOT" || exit 1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  export CCACHE_BASEDIR="$ZELTO_ROOT"
  # ccache keys a compile by the headers the compiler lists as it compiles
  # (-MD), not by a run of the preprocessor of its own before each compile
  # it has not seen: that run read the Qt headers whole again, which the
  # precompiled headers spare the compile, up to a second and a half a unit.
  export CCACHE_DEPEND=1
  # Neither a first start nor CI runs a debugger, and writing debug
  # information is a large share of a clean build's time on two cores; a
  # debugging session configures with the preset alone.
  local extra=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
  cmake --preset default -DZELTO_BENCHMARKS="$benchmarks" -DZELTO_BENCH_OPTIMIZATION="$bench_optimization" "${extra[@]}" >/dev/null || zelto_die "CMake could not configure the build (see above)"
  cmake --build --preset default -j "$(nproc)" "${target[@]}" || zelto_die "the build failed (see above)"
}

# zelto_failed_outputs: after a CTest run that failed, the last lines each
# failed test printed that say something (not the X server's or Qt's notes,
# nor Google Test's frame), gathered at the end, where a long run's log is
# read first (a CI summary keeps only its tail); then the failed tests' names.
zelto_failed_outputs() {
  local testing="$ZELTO_ROOT/build/Testing/Temporary" name
  [ -s "$testing/LastTestsFailed.log" ] && [ -f "$testing/LastTest.log" ] || return 0
  echo
  echo "What the failed tests printed last:"
  cut -d: -f2- "$testing/LastTestsFailed.log" | head -n 8 | while IFS= read -r name; do
    echo "--- $name"
    awk -v name="$name" '
      $0 ~ /^[0-9]+\/[0-9]+ Test: / && substr($0, index($0, ": ") + 2) == name { found = 1; next }
      found && /^----------+$/ { reading = 1; n = 0; next }
      reading && /^<end of output>$/ { exit }
      reading && (/^_XSERVTrans|^QStandardPaths:|^the X server.s log:$|^Running main\(\)|^Note: Google Test filter|^\[(==========|----------|  PASSED  | RUN      )\]|FAILED TESTS?$|^\[  FAILED  \]|^[[:space:]]*$/) { next }
      reading { line[n++ % 6] = $0 }
      END { for (i = (n > 6 ? n - 6 : 0); i < n; i++) print line[i % 6] }' "$testing/LastTest.log"
  done
  echo "Failed: $(cut -d: -f2- "$testing/LastTestsFailed.log" | tr '\n' ' ')"
}
