#!/usr/bin/env bash
# Installs what is missing, configures, builds, then either plays the demo game
# (`./shiver.sh play`: in a window when a display is available; otherwise headlessly,
# examples/demo from an empty store through its main timeline, printing the account and
# writing the trace to build/demo-trace.jsonl) or runs every test (`./shiver.sh test`).
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-play}
case "$mode" in play|test) ;; *) echo "usage: $0 [play|test]" >&2; exit 2 ;; esac

# What building and playing need, the window included (its OpenGL through Mesa).
packages=(build-essential cmake pkg-config libbullet-dev libglm-dev nlohmann-json3-dev
  libsqlite3-dev libcli11-dev libfmt-dev
  librecast-dev  # navigation meshes: what the player can reach
  # The window of `shiver play` (sound through SDL2_mixer, models through assimp, OpenGL through Mesa).
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev libepoxy-dev libassimp-dev fonts-dejavu-core
  libgl1-mesa-dri)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev
    chromium  # the test that opens the trace page in a headless browser
    xvfb xauth xdotool  # the window's tests under Xvfb, keys typed and clicks made by xdotool
    python3-jsonschema  # the scene schema checked by an independent validator
    lintian debootstrap  # cmake/check_deb.sh: the Debian packages checked and installed in a fresh root
    doxygen)  # the API reference that the development package installs
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${missing[@]}"
fi

# Playing builds no tests, so it needs neither GoogleTest nor Google Benchmark.
tests=OFF
[ "$mode" = test ] && tests=ON
if [ "$mode" = play ] && grep -q '^SHIVER_TESTS:BOOL=ON' build/CMakeCache.txt 2>/dev/null; then tests=ON; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHIVER_TESTS=$tests
cmake --build build -j "$(nproc)"

case "$mode" in
  play)
    # The demo game on a store of its own that starts empty: in a window when
    # there is a display, else headlessly from the main menu to the end through its main timeline.
    rm -f build/demo-prefs.sqlite
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      if ./build/shiver play examples/demo/game.json --prefs build/demo-prefs.sqlite; then exit 0; fi
      echo "The window did not open (see above): playing the demo headlessly through its timeline instead." >&2
    else
      echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): playing the demo headlessly through its timeline." >&2
      echo "To play it yourself in a window, run ./shiver.sh play in a desktop session." >&2
    fi
    rm -f build/demo-prefs.sqlite
    ./build/shiver run examples/demo/game.json --inputs examples/demo/inputs/campaign.json --seconds 152 \
      --prefs build/demo-prefs.sqlite --trace build/demo-trace.jsonl ;;
  test) (cd build && ctest --output-on-failure -j "$(nproc)") ;;
esac
