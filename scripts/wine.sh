# Sourced by the scripts that build for Windows and run the programs under
# Wine: the packages they need, and a fresh, private Wine prefix.

# Installs the packages named (as root, without Wine's recommended extras)
# when any is missing, or prints the line to run.
tarnwell_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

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
