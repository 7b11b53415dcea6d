#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given seconds.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWELL_BUILD_FUZZERS=ON -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_pbo_header fuzz_pbo_json fuzz_patch fuzz_unpack \
  fuzz_config_rap fuzz_config_text
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/header" "$work/json" "$work/patch" "$work/unpack" "$work/tmp" "$work/rap" "$work/text"
cp "$root"/fuzz/corpus/* "$work/header"/ 2>/dev/null || true
cp "$root"/fuzz/corpus/* "$work/unpack"/ 2>/dev/null || true
printf '%s' '{"headers":[{"name":"prefix","value":"x\\y"},{"name":"version","value":3}],"compress":false}' \
  >"$work/json/seed.json"
# class A { x = 1; }; in the raP form of each generation, and as text with
# a macro and an include.
printf '\x00raP\x00\x00\x00\x00\x08\x00\x00\x00\x2b\x00\x00\x00\x00\x01\x00A\x00\x1d\x00\x00\x00\x2b\x00\x00\x00\x00\x01\x01\x02x\x00\x01\x00\x00\x00\x2b\x00\x00\x00\x00\x00\x00\x00' \
  >"$work/rap/later.bin"
printf '\x00raP\x04\x00\x00\x00\x00\x00\x00\x01\x00\x01A\x00\x00\x01\x01\x02\x02x\x00\x01\x00\x00\x00\x00\x00\x00\x00' \
  >"$work/rap/ofp.bin"
printf '#define F(a,b) a##b = #b;\n#include "inc.hpp"\nclass A : B { F(x,y) arr[] = {1, 2.5, "t"}; };\x00#ifdef X\nenum { e };\n#endif\n' \
  >"$work/text/seed.cpp"
# A seventh of the time goes to each reader but the archive header's, which
# gets the rest.
json_seconds=$(( seconds / 7 > 0 ? seconds / 7 : 1 ))
patch_seconds=$json_seconds
unpack_seconds=$json_seconds
rap_seconds=$json_seconds
text_seconds=$json_seconds
header_seconds=$(( seconds - 5 * json_seconds > 0 ? seconds - 5 * json_seconds : 1 ))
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
echo "Fuzzing the raP reader for ${rap_seconds}s"
"$build/bin/fuzz_config_rap" -max_total_time="$rap_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  "$work/rap" 2>&1 | tail -n 5
echo "Fuzzing the preprocessor and the text reader for ${text_seconds}s"
"$build/bin/fuzz_config_text" -max_total_time="$text_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  "$work/text" 2>&1 | tail -n 5
