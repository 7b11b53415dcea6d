#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarnwell.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
tarnwell_install_deps
tarnwell_build "$root"
if [ -x "$root/build/bin/tarnwell" ]; then
  exec "$root/build/bin/tarnwell" "$@"
fi
exec "$root/build/bin/tarnwell-cli" "${@:---help}"
