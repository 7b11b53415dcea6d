# Sourced by the scripts that build for Windows and run the programs under
# Wine: a fresh, private Wine prefix.

tarnwell_stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  rm -rf "$tarnwell_wine_folder"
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
