#!/usr/bin/env bash
# Installs what is missing, builds the engine, the command line, the window
# and their tests for Windows with MinGW-w64, and runs the tests under Wine in
# a fresh, private Wine prefix (its own HOME too, so nothing lands in the
# user's home folder or desktop) on a virtual display, where the window's
# tests create the real window. The build goes to build-windows/. Then it
# makes the release as scripts/package-windows.sh does
# (build-windows-release/) and tests the zip, and the installer and its
# uninstaller in the same prefix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

. "$root/scripts/deps.sh"
. "$root/scripts/wine.sh"
tarnwell_install_packages --no-install-recommends g++-mingw-w64-x86-64-posix wine wine64 googletest libcli11-dev cmake make python3 \
  xvfb nsis zip

build="$root/build-windows"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DTARNWELL_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

tarnwell_start_display
tarnwell_start_wine tarnwell-wine

cd "$build"
# Under Wine a test program now and then ends before it has printed
# anything (a start that Wine did not complete): a failed test runs once more
# before it counts, and the log keeps both runs.
ctest --output-on-failure -j"$(nproc)" --timeout 300 --repeat until-pass:2 </dev/null

# After the tests above, which it would disturb: the installer changes the
# user's PATH and file types. The zip and the installer are made in the Wine
# folder, which goes away at the end.
package="$tarnwell_wine_folder/package"
mkdir -p "$package"
(cd "$package" && bash "$root/scripts/package-windows.sh")
TARNWELL_PACKAGE_DIR="$package" python3 "$root/tests/packaging/windows_package_test.py" </dev/null
