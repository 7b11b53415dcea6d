#!/usr/bin/env bash
# Starts the Windows program under Wine on a virtual display, in a fresh Wine
# prefix (so with its first start's settings), and saves a screenshot of each
# tab to docs/: windows-tab-1-patch.png, windows-tab-2-pack-unpack.png,
# windows-tab-3-settings.png, windows-tab-4-about.png. Needs Wine, xvfb,
# xdotool and imagemagick, and a built build-windows/bin/tarnwell.exe
# (scripts/test-windows.sh builds it), or the program named as $1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$(realpath "${1:-$root/build-windows/bin/tarnwell.exe}")"

. "$root/scripts/deps.sh"
. "$root/scripts/wine.sh"
# fonts-wine holds the font of the caption buttons.
tarnwell_install_packages --no-install-recommends wine wine64 fonts-wine xvfb xdotool imagemagick x11-utils

tarnwell_start_display 1280x1024x24
tarnwell_start_wine tarnwell-screenshots
work="$tarnwell_wine_folder"

# Wine's own desktop in one X window: there Wine draws the frames and
# captions itself, as Windows does.
wine explorer /desktop=tarnwell,1024x768 "$program" >/dev/null 2>&1 </dev/null &
desktop=""
for _ in $(seq 300); do
  desktop="$(xdotool search --name 'Wine desktop' 2>/dev/null | head -n 1 || true)"
  [ -n "$desktop" ] && break
  sleep 0.1
done
[ -n "$desktop" ] || { echo "Wine's desktop did not appear" >&2; exit 1; }
sleep 5
eval "$(xdotool getwindowgeometry --shell "$desktop")"

# The window's client area starts at 249, 127 on Wine's desktop. A click on
# the first tab's caption gives the tab control the keyboard; the arrow key
# then moves from tab to tab. Each picture is the desktop trimmed to the
# window.
mkdir -p "$root/docs"
xdotool mousemove "$((X + 249 + 20))" "$((Y + 127 + 10))" click 1
sleep 1
for name in 1-patch 2-pack-unpack 3-settings 4-about; do
  import -window "$desktop" "$work/desktop.png"
  convert "$work/desktop.png" -crop 520x560+235+90 +repage -fuzz 2% -trim +repage \
    "$root/docs/windows-tab-$name.png"
  echo "saved docs/windows-tab-$name.png"
  xdotool key Right
  sleep 1
done
