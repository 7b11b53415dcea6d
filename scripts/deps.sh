# Sourced by the other scripts: installs the Debian packages the project
# needs when they are missing (as root), or prints the line to run.
TARNWELL_PACKAGES=(
  g++ cmake make python3 time
  libgtest-dev libcli11-dev
  clang libclang-rt-14-dev
  qt6-base-dev libxcb1-dev fonts-urw-base35 xdg-utils
  xvfb xdotool imagemagick x11-utils
  dpkg-dev file lintian desktop-file-utils shared-mime-info
  libfile-mimeinfo-perl bash-completion man-db
)

# Installs the packages named when any is missing (as root), or prints the
# line to run. With --no-install-recommends first, their recommended extras
# stay out (Wine's would bring a desktop's worth).
tarnwell_install_packages() {
  local options=()
  if [ "${1:-}" = "--no-install-recommends" ]; then
    options=(--no-install-recommends)
    shift
  fi
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y ${options[*]:+${options[*]} }${missing[*]}" >&2
    return 1
  fi
  apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${options[@]}" "${missing[@]}"
}

tarnwell_install_deps() {
  tarnwell_install_packages "${TARNWELL_PACKAGES[@]}"
}

tarnwell_build() {
  cmake -S "$1" -B "$1/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build "$1/build" -j"$(nproc)"
}
