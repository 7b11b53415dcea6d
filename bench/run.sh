#!/usr/bin/env bash
# Builds tarnwell-cli with optimisation and runs the pack/unpack benchmark,
# then the config conversions' (bench/config_bench.cpp).
# Extra arguments go to bench.py (--files, --mb, --runs, --work).
# With --windows first: builds tarnwell-cli.exe with MinGW-w64 instead and
# times it under Wine, in a fresh private Wine prefix, beside cmd's copy /b.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
if [ "${1:-}" != "--windows" ]; then
  tarnwell_install_deps
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF \
    -DTARNWELL_BUILD_GUI=OFF >/dev/null
  cmake --build "$root/build-bench" -j"$(nproc)" --target tarnwell-cli config_bench >/dev/null
  python3 "$root/bench/bench.py" --cli "$root/build-bench/bin/tarnwell-cli" "$@"
  # The config conversions of a 5 MB config, either way.
  "$root/build-bench/bin/config_bench"
  exit
fi
shift

. "$root/scripts/wine.sh"
tarnwell_install_packages --no-install-recommends g++-mingw-w64-x86-64-posix wine wine64 cmake make python3 time
build="$root/build-bench-windows"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tarnwell-cli >/dev/null

# The server stays up for the whole run, so that each timed command pays
# for starting its own process only.
tarnwell_start_wine tarnwell-bench-wine

python3 "$root/bench/bench.py" --wine --cli "$build/bin/tarnwell-cli.exe" "$@"
