#!/usr/bin/env bash
# The checked build: one clang-19 build in build-fuzz/ with AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzzer's coverage on every target
# (installing clang when missing, as root). It serves both the sanitized test
# suite and the libFuzzer targets:
#   fuzz/run.sh [--suite] [SECONDS_PER_TARGET]
# --suite first builds every target and runs the whole test suite in it. Then
# each fuzz target runs for SECONDS (default 60), as many at once as there are
# cores, seeded with the example games' files and the inputs kept under
# tests/fuzz/. A crash, hang or sanitizer report fails the run; the input that
# caused it is left in build-fuzz/findings/ to be fixed and kept under
# tests/fuzz/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
suite=0
if [ "${1:-}" = --suite ]; then suite=1; shift; fi
seconds=${1:-60}
build=build-fuzz
cores=$(nproc)

packages=(clang-19 libclang-rt-19-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${missing[@]}"
fi

# -O1 with line tables: the sanitizers' usual trade between build time, run time and readable reports.
CC=clang-19 CXX=clang++-19 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DSHIVER_FUZZ=ON >/dev/null
targets=(scene manifest timeline store)
if [ $suite -eq 1 ]; then
  cmake --build "$build" -j "$cores"
  # The install tests build other projects against the build without the sanitizers; the plain build runs them.
  # The window tests' display and audio libraries (dbus, SDL's drivers) leak at exit: there only leak checks are off.
  window='WindowUnderXvfb|PlayUnderXvfb|DemoInTheWindow|Demo/DemoLevelInTheWindow|SoundPlayerHearing'
  (cd "$build" && ctest --output-on-failure -j "$cores" -E "^(InstalledShiver|$window)\\." &&
    ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$cores" -R "^($window)\\.")
else
  cmake --build "$build" -j "$cores" --target "${targets[@]/#/fuzz_}" shiver_cli
fi
[ "$seconds" -gt 0 ] || exit 0

# Seeds: the example games' files, and a store written by a short run.
seeds=$build/seeds
rm -rf "$seeds" "$build/findings"
mkdir -p "$build/findings" "${targets[@]/#/$seeds/}"
for game in examples/*/game.json; do
  dir=$(dirname "$game")
  cp "$game" "$seeds/manifest/$(basename "$dir").json"
  for scene in "$dir"/*.json "$dir"/scenes/*.json; do
    [ -e "$scene" ] && [ "$scene" != "$game" ] && [ "$(basename "$scene")" != inputs.json ] &&
      cp "$scene" "$seeds/scene/$(basename "$dir")_$(basename "$scene")"
  done
  for timeline in "$dir"/inputs.json "$dir"/inputs/*.json; do
    [ -e "$timeline" ] && cp "$timeline" "$seeds/timeline/$(basename "$dir")_$(basename "$timeline")"
  done
done
# A store as the game makes it.
"$build/shiver" run examples/missions/game.json --scene supply_run --seconds 1 --prefs "$seeds/store/prefs.sqlite" >/dev/null

fuzz() {
  local target=$1 corpus=$build/corpus/$1 log=$build/fuzz_$1.log
  mkdir -p "$corpus"
  if "$build/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$build/findings/${target}-" "$corpus" "$seeds/$target" "tests/fuzz/$target" >"$log" 2>&1; then
    echo "== fuzz_$target for ${seconds}s: $(grep -E '^stat::number_of_executed_units' "$log" || echo done)"
  else
    echo "== fuzz_$target for ${seconds}s: FAILED"
    tail -n 60 "$log"
    return 1
  fi
}
# One target per core at a time; the run fails when any target does.
rm -f "$build"/failed-*
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
  { fuzz "$target" || touch "$build/failed-$target"; } &
done
wait
status=0
compgen -G "$build/failed-*" >/dev/null && status=1
[ $status -eq 0 ] || { echo "fuzzing found faults; inputs in $build/findings/" >&2; ls "$build/findings" >&2; }
exit $status
