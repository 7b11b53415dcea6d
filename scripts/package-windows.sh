#!/usr/bin/env bash
# Installs what is missing, builds the Windows programs (Release, with
# MinGW-w64, stripped) into build-windows-release/ and makes, in the folder
# it is run from:
#   tarnwell-VERSION-win64.zip        tarnwell.exe, tarnwell-cli.exe and the read-me
#   tarnwell-VERSION-win64-setup.exe  the installer (NSIS; silent with /S)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(pwd)"
. "$root/scripts/deps.sh"
tarnwell_install_packages --no-install-recommends g++-mingw-w64-x86-64-posix nsis zip cmake make

version="$(sed -n 's/^project(Tarnwell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "package-windows.sh: no version in CMakeLists.txt" >&2; exit 1; }
name="tarnwell-$version-win64"

build="$root/build-windows-release"
# The release holds both programs: without either there is nothing to make.
missing="the Windows build has no window (target tarnwell) or command line (target tarnwell-cli)"
if ! cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF >/dev/null; then
  echo "package-windows.sh: configuring failed (above): $missing; nothing made" >&2
  exit 1
fi
for target in tarnwell tarnwell-cli; do
  if ! grep -q "/$target\.dir\$" "$build/CMakeFiles/TargetDirectories.txt"; then
    echo "package-windows.sh: $missing; nothing made" >&2
    exit 1
  fi
done
cmake --build "$build" --target tarnwell tarnwell-cli -j"$(nproc)"

# The files as users get them: the programs stripped, the read-me beside them.
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage"
for program in tarnwell tarnwell-cli; do
  x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$build/bin/$program.exe"
done
cp "$root/README.md" "$stage/"

(cd "$build/package" && zip -q -X -r "$name.zip" "$name")
# NSIS wants a four-part number for the file's version resource.
numeric="$version"
while [ "$(tr -cd . <<<"$numeric" | wc -c)" -lt 3 ]; do numeric="$numeric.0"; done
makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION="$version" -DNUMERIC_VERSION="$numeric" \
  -DFILES="$stage" -DSOURCE="$root" -DOUTFILE="$build/package/$name-setup.exe" \
  "$root/packaging/windows/tarnwell.nsi"

for file in "$name.zip" "$name-setup.exe"; do
  mv -f "$build/package/$file" "$out/"
  echo "made $file"
done
