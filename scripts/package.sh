#!/usr/bin/env bash
# Installs what is missing, builds Tarnwell without its tests, and makes the
# Debian package tarnwell_VERSION_ARCH.deb in the repository's folder.
# Install it with: apt install ./tarnwell_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
tarnwell_install_deps
build="$root/build-package"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/deb"
cpack -G DEB -B "$build/deb" --config "$build/CPackConfig.cmake" >/dev/null
for deb in "$build"/deb/*.deb; do
  mv -f "$deb" "$root/"
  echo "made $(basename "$deb")"
done
