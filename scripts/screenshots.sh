#!/usr/bin/env bash
# Starts the real program under Xvfb with a fresh configuration and saves a
# screenshot of each tab to docs/: tab-1-patch.png, tab-2-pack-unpack.png,
# tab-3-settings.png, tab-4-about.png. Needs xvfb, xdotool and imagemagick
# (scripts/deps.sh installs them) and a built build/bin/tarnwell.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$root/build/bin/tarnwell}"
work="$(mktemp -d)"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 800x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 1

XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" HOME="$work" \
  QT_QPA_PLATFORM=xcb "$program" &
app=$!
window=""
for _ in $(seq 100); do
  window="$(xdotool search --name '^Tarnwell v0.9 beta$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "The window did not appear" >&2; exit 1; }
sleep 1
mkdir -p "$root/docs"
for name in tab-1-patch tab-2-pack-unpack tab-3-settings tab-4-about; do
  import -window "$window" "$root/docs/$name.png"
  echo "saved docs/$name.png"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key ctrl+Tab
  sleep 0.5
done
