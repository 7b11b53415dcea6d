#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given seconds.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWELL_BUILD_FUZZERS=ON -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_pbo_header
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root"/fuzz/corpus/* "$work"/ 2>/dev/null || true
echo "Fuzzing the header reader for ${seconds}s"
"$build/bin/fuzz_pbo_header" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=1024 "$work" 2>&1 | tail -n 5
