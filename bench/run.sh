#!/usr/bin/env bash
# Builds tarnwell-cli with optimisation and runs the pack/unpack benchmark.
# Extra arguments go to bench.py (--files, --mb, --runs, --work).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
tarnwell_install_deps
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF \
  -DTARNWELL_BUILD_GUI=OFF >/dev/null
cmake --build "$root/build-bench" -j"$(nproc)" --target tarnwell-cli >/dev/null
python3 "$root/bench/bench.py" --cli "$root/build-bench/bin/tarnwell-cli" "$@"
