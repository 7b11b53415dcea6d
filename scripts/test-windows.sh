#!/usr/bin/env bash
# Installs what is missing, builds the engine, the command line and their
# tests for Windows with MinGW-w64, and runs the tests under Wine in a fresh,
# private Wine prefix (its own HOME too, so nothing lands in the user's home
# folder or desktop). The build goes to build-windows/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest cmake make python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build="$root/build-windows"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DTARNWELL_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-wine-XXXXXX")"
export HOME="$work/home" WINEPREFIX="$work/prefix"
export WINEDEBUG=-all LANG=C.UTF-8 WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$HOME" "$WINEPREFIX"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server stays up for the whole run; the prefix is made before the
# tests, with every helper's output away from ctest's pipes.
wineserver -p >/dev/null 2>&1
timeout 300 wineboot -i >/dev/null 2>&1 </dev/null

cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300 </dev/null
