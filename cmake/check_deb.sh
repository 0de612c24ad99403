#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks what it
# holds and what it declares: cmake/check_deb.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
source_dir=$PWD

(cd "$build" && rm -f shiver_*.deb && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/shiver_*.deb)
failed=0
fail() { echo "$deb: $*" >&2; failed=1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||')
expected=(usr/bin/shiver usr/lib/libshiver.a usr/lib/libshiver_cli.a usr/lib/cmake/Shiver/ShiverConfig.cmake
  usr/lib/cmake/Shiver/ShiverConfigVersion.cmake usr/lib/cmake/Shiver/ShiverTargets.cmake
  usr/lib/pkgconfig/shiver.pc usr/lib/pkgconfig/shiver-cli.pc usr/share/shiver/scene.schema.json
  usr/share/doc/shiver/examples/own_script/CMakeLists.txt)
while IFS= read -r header; do expected+=("usr/include/shiver/${header#src/}"); done \
  < <(find src tools -name '*.h' | sort)
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "missing $path"
done

depends=$(dpkg-deb -f "$deb" Depends)
declared=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for package in libbullet-dev libglm-dev nlohmann-json3-dev libsqlite3-dev libfmt-dev pkg-config libc6 libstdc++6; do
  grep -qxF "$package" <<<"$declared" || fail "does not depend on $package (Depends: $depends)"
done

# The packed tool runs, and the packed library still has its symbols.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
[ "$("$unpacked/usr/bin/shiver" --version)" = "$(dpkg-deb -f "$deb" Version)" ] || fail "the packed shiver does not run"
symbols=$(nm -C "$unpacked/usr/lib/libshiver.a" 2>/dev/null)
grep -qF ' T shiver::Registry::instance()' <<<"$symbols" || fail "the packed library has lost its symbols"

[ "$failed" -eq 0 ] && echo "$deb: contents and dependencies as expected"
exit "$failed"
