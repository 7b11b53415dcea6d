#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given seconds.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWELL_BUILD_FUZZERS=ON -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_pbo_header fuzz_pbo_json fuzz_patch fuzz_unpack
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/header" "$work/json" "$work/patch" "$work/unpack" "$work/tmp"
cp "$root"/fuzz/corpus/* "$work/header"/ 2>/dev/null || true
cp "$root"/fuzz/corpus/* "$work/unpack"/ 2>/dev/null || true
printf '%s' '{"headers":[{"name":"prefix","value":"x\\y"},{"name":"version","value":3}],"compress":false}' \
  >"$work/json/seed.json"
# Two fifths of the time go to the archive reader, a fifth each to the
# property files, the patch's differential check and the unpacker.
json_seconds=$(( seconds / 5 > 0 ? seconds / 5 : 1 ))
patch_seconds=$json_seconds
unpack_seconds=$json_seconds
header_seconds=$(( seconds - 3 * json_seconds > 0 ? seconds - 3 * json_seconds : 1 ))
echo "Fuzzing the header reader for ${header_seconds}s"
"$build/bin/fuzz_pbo_header" -max_total_time="$header_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  "$work/header" 2>&1 | tail -n 5
echo "Fuzzing the property file readers for ${json_seconds}s"
"$build/bin/fuzz_pbo_json" -max_total_time="$json_seconds" -max_len=2048 -timeout=10 -rss_limit_mb=1024 \
  "$work/json" 2>&1 | tail -n 5
echo "Fuzzing the one-pass patch against the folder road for ${patch_seconds}s"
"$build/bin/fuzz_patch" -max_total_time="$patch_seconds" -max_len=256 -timeout=30 -rss_limit_mb=1024 \
  "$work/patch" 2>&1 | tail -n 5
echo "Fuzzing the unpacker for ${unpack_seconds}s"
# Its sandbox of folders goes into the work folder, removed at the end.
TMPDIR="$work/tmp" "$build/bin/fuzz_unpack" -max_total_time="$unpack_seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=1024 "$work/unpack" 2>&1 | tail -n 5
