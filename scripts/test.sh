#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fuzz targets for
# about a minute, the unit and window tests, then the Windows build's tests
# under Wine (TARNWELL_SKIP_WINDOWS=1 leaves those out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
tarnwell_install_deps
tarnwell_build "$root"
if [ "${TARNWELL_SKIP_FUZZ:-0}" != 1 ]; then
  "$root/fuzz/run.sh" "${TARNWELL_FUZZ_SECONDS:-60}"
fi
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)")
if [ "${TARNWELL_SKIP_WINDOWS:-0}" != 1 ]; then
  bash "$root/scripts/test-windows.sh"
fi
