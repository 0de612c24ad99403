#!/usr/bin/env bash
# Builds the Debian packages from a configured and built tree and checks them:
# what they hold and declare, lintian (no errors), and then, in a fresh Debian
# root made with debootstrap, that they install with their dependencies, that
# examples/own_script builds against them and that the demo plays headlessly.
#   cmake/check_deb.sh [BUILD_DIR]
# The root needs root and network access to the Debian mirror; the bare root
# and the packages it downloads are kept in BUILD_DIR for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
source_dir=$PWD
started=$SECONDS

# The packages install under /usr: configured so, the libraries go to the multiarch folder.
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >"$build/check_deb-configure.log" ||
  { cat "$build/check_deb-configure.log" >&2; exit 1; }
# The API reference goes into the development package: Doxygen must be there, and say nothing of what it reads.
grep -q '^DOXYGEN_EXECUTABLE:FILEPATH=/' "$build/CMakeCache.txt" ||
  { echo "check_deb: Doxygen was not found; the API reference cannot be built (apt-get install doxygen)" >&2; exit 1; }
cmake --build "$build" --target api-docs >"$build/check_deb-api-docs.log" 2>&1 || { cat "$build/check_deb-api-docs.log" >&2; exit 1; }
[ ! -s "$build/api/warnings.log" ] || { cat "$build/api/warnings.log" >&2; echo "check_deb: Doxygen warns (above)" >&2; exit 1; }
(cd "$build" && rm -f ./*.deb && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
version=$(sed -n 's/^shiver (\([^)]*\)).*/\1/p;q' cmake/debian/changelog)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
tool_deb="$build/shiver_${version}_${arch}.deb"
dev_deb="$build/libshiver-dev_${version}_${arch}.deb"
failed=0
fail() { echo "check_deb: $*" >&2; failed=1; }
for deb in "$tool_deb" "$dev_deb"; do
  [ -f "$deb" ] || { echo "check_deb: cpack made no $deb (is the changelog's version the project's?)" >&2; exit 1; }
done

# What each package holds.
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./||'; }
expect() {
  local deb=$1 listing; shift
  listing=$(contents "$deb")
  for path in "$@"; do grep -qxF "$path" <<<"$listing" || fail "$(basename "$deb") lacks $path"; done
}
lib=usr/lib/$multiarch
expect "$tool_deb" usr/bin/shiver "$lib/shiver/libshiver_window.so" usr/share/man/man1/shiver.1.gz usr/share/bash-completion/completions/shiver \
  usr/share/shiver/scene.schema.json usr/share/shiver/manifest.schema.json usr/share/shiver/timeline.schema.json \
  usr/share/doc/shiver/copyright usr/share/doc/shiver/changelog.gz \
  usr/share/doc/shiver/SCRIPTING.md usr/share/doc/shiver/README.md
dev_paths=("$lib/libshiver.a" "$lib/libshiver_cli.a" "$lib/cmake/Shiver/ShiverConfig.cmake"
  "$lib/cmake/Shiver/ShiverConfigVersion.cmake" "$lib/cmake/Shiver/ShiverTargets.cmake" "$lib/pkgconfig/shiver.pc"
  "$lib/pkgconfig/shiver-cli.pc" usr/share/doc/libshiver-dev/copyright usr/share/doc/libshiver-dev/changelog.gz
  usr/share/doc/libshiver-dev/examples/own_script/CMakeLists.txt usr/share/doc/libshiver-dev/api/index.html)
while IFS= read -r header; do dev_paths+=("usr/include/shiver/${header#src/}"); done < <(find src tools -name '*.h' | sort)
expect "$dev_deb" "${dev_paths[@]}"
contents "$tool_deb" | grep -q '^usr/include/' && fail "the tool package carries headers"

# What each declares: the tool its shared libraries and those of the window
# module it loads for `play` (SDL among them) and the GL libraries the window loads; the library what its headers need.
declared() { dpkg-deb -f "$1" "$2" | sed 's/ *([^)]*)//g; s/, */\n/g'; }
for package in libc6 libstdc++6 libsqlite3-0 libsdl2-2.0-0 libsdl2-ttf-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libepoxy0 libassimp5; do
  declared "$tool_deb" Depends | grep -qxF "$package" || fail "shiver does not depend on $package"
done
for package in libgl1 libegl1 libgl1-mesa-dri; do
  declared "$tool_deb" Recommends | grep -qxF "$package" || fail "shiver does not recommend $package"
done
for package in shiver libbullet-dev libglm-dev nlohmann-json3-dev libsqlite3-dev libfmt-dev pkg-config; do
  declared "$dev_deb" Depends | grep -qxF "$package" || fail "libshiver-dev does not depend on $package"
done
if declared "$tool_deb" Depends | grep -q -- '-dev$'; then fail "shiver depends on -dev packages"; fi

# Lintian: errors fail, warnings are shown.
if ! lintian --fail-on error --tag-display-limit 0 "$tool_deb" "$dev_deb" >"$build/lintian.log" 2>&1; then
  cat "$build/lintian.log" >&2
  fail "lintian reports errors"
fi
[ -s "$build/lintian.log" ] && sed 's/^/lintian: /' "$build/lintian.log"
[ "$failed" -eq 0 ] || exit 1
echo "check_deb: contents, dependencies and lintian as expected ($((SECONDS - started)) s)"

# ---- A fresh Debian root ------------------------------------------------------
bare_root="$build/debian-root.tar"
apt_cache="$build/debian-root-apt"
root="$build/debian-root"
if [ ! -f "$bare_root" ]; then
  rm -rf "$root.new" && mkdir -p "$root.new"
  debootstrap --variant=minbase bookworm "$root.new" http://deb.debian.org/debian >"$build/debootstrap.log" 2>&1 ||
    { tail -20 "$build/debootstrap.log" >&2; exit 1; }
  tar -C "$root.new" -cf "$bare_root.new" . && mv "$bare_root.new" "$bare_root" && rm -rf "$root.new"
fi
cleanup() {
  for mount in "$root/var/cache/apt/archives" "$root/proc" "$root/dev"; do
    mountpoint -q "$mount" && umount "$mount"
  done
  rm -rf "$root"
}
trap cleanup EXIT
cleanup
mkdir -p "$root" "$apt_cache/partial"
tar -C "$root" -xf "$bare_root"
mount --bind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount --bind "$apt_cache" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/check"
cp "$tool_deb" "$dev_deb" "$root/check/"
cp -r examples/demo "$root/check/demo"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }

# The tool alone, with what it depends on and recommends: the window's libraries come along.
in_root apt-get update -qq >"$build/debian-root.log" 2>&1 &&
  in_root apt-get install -y -qq "/check/$(basename "$tool_deb")" >>"$build/debian-root.log" 2>&1 ||
  { tail -30 "$build/debian-root.log" >&2; exit 1; }
missing=$(in_root ldd /usr/bin/shiver "/$lib/shiver/libshiver_window.so" | grep 'not found' || true)
[ -z "$missing" ] || { echo "check_deb: in the fresh root, shiver lacks $missing" >&2; exit 1; }
for package in libgl1 libegl1 libgl1-mesa-dri; do
  in_root dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    { echo "check_deb: installing shiver did not bring $package" >&2; exit 1; }
done
in_root shiver run /check/demo/game.json --inputs /check/demo/inputs/campaign.json --seconds 152 --memory-prefs \
  >"$build/debian-root-demo.txt" 2>&1 || { cat "$build/debian-root-demo.txt" >&2; exit 1; }
grep -q '^Warnings: none$' "$build/debian-root-demo.txt" ||
  { cat "$build/debian-root-demo.txt" >&2; echo "check_deb: the demo did not play cleanly in the fresh root" >&2; exit 1; }

# The library, and a project of one's own built against it.
in_root apt-get install -y -qq "/check/$(basename "$dev_deb")" >>"$build/debian-root.log" 2>&1 ||
  { tail -30 "$build/debian-root.log" >&2; exit 1; }
in_root sh -c 'cp -r /usr/share/doc/libshiver-dev/examples/own_script /check/own_script &&
  cd /check/own_script && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  cmake --build build -j "$(nproc)" >/dev/null &&
  ./build/run_level game.json generator_room inputs.json 8' >"$build/debian-root-own.txt" 2>&1 ||
  { cat "$build/debian-root-own.txt" >&2; echo "check_deb: examples/own_script did not build or play in the fresh root" >&2; exit 1; }
echo "check_deb: installed in a fresh Debian root, built examples/own_script, played the demo ($((SECONDS - started)) s)"
