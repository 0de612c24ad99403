#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-19 (installing it when missing, as
# root) and runs each for a bounded time, seeded with the example games' files
# and the inputs kept under tests/fuzz/: fuzz/run.sh [SECONDS_PER_TARGET]
# A crash, hang or sanitizer report fails the run; the input that caused it is
# left in build-fuzz/findings/ to be fixed and kept under tests/fuzz/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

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

CC=clang-19 CXX=clang++-19 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHIVER_FUZZ=ON >/dev/null
targets=(scene manifest timeline store)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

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
./build/shiver run examples/missions/game.json --scene supply_run --seconds 1 --prefs "$seeds/store/prefs.sqlite" >/dev/null

status=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  log=$build/fuzz_$target.log
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$build/findings/${target}-" "$corpus" "$seeds/$target" "tests/fuzz/$target" >"$log" 2>&1; then
    status=1
    tail -n 60 "$log"
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$log" || true
done
[ $status -eq 0 ] || { echo "fuzzing found faults; inputs in $build/findings/" >&2; ls "$build/findings" >&2; }
exit $status
