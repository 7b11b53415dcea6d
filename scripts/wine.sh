# Sourced by the scripts that build for Windows and run the programs under
# Wine: a fresh, private Wine prefix.

tarnwell_stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  if [ -n "${tarnwell_xvfb:-}" ]; then
    kill "$tarnwell_xvfb" 2>/dev/null || true
  fi
  rm -rf "$tarnwell_wine_folder"
}

# A virtual display for the Windows window (Xvfb on a free display number),
# in DISPLAY for everything started after it; stopped with the Wine server.
# Called before tarnwell_start_wine, so that the prefix is made on it.
tarnwell_start_display() {
  local number_file
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  tarnwell_xvfb=$!
  for _ in $(seq 100); do
    [ -s "$number_file" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
  rm -f "$number_file"
}

# A fresh Wine prefix with its own HOME (Wine would otherwise write into the
# user's home folder and desktop) below a new temporary folder named after
# $1. Its server stays up until the script ends, when it is stopped and the
# folder removed, however the script ends. The prefix is made here, with
# every helper's output away from the caller's pipes (a helper that held
# them open would keep ctest waiting).
tarnwell_start_wine() {
  tarnwell_wine_folder="$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")"
  export HOME="$tarnwell_wine_folder/home" WINEPREFIX="$tarnwell_wine_folder/prefix"
  export WINEDEBUG=-all LANG=C.UTF-8 WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  mkdir -p "$HOME" "$WINEPREFIX"
  trap tarnwell_stop_wine EXIT
  trap 'exit 130' INT TERM
  wineserver -p >/dev/null 2>&1
  timeout 300 wineboot -i >/dev/null 2>&1 </dev/null
}
