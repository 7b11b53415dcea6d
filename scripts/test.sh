#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the header fuzz
# target for about a minute, then the unit and window tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
tarnwell_install_deps
tarnwell_build "$root"
if [ "${TARNWELL_SKIP_FUZZ:-0}" != 1 ]; then
  "$root/fuzz/run.sh" "${TARNWELL_FUZZ_SECONDS:-60}"
fi
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
