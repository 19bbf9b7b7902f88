# Sourced by the build scripts: installs the Debian packages zanq needs
# when they are missing. Needs root (or sudo) only when something is missing.

ZANQ_PACKAGES=(
  build-essential cmake pkg-config
  libsqlite3-dev unixodbc-dev odbc-postgresql tdsodbc
  libpugixml-dev libcli11-dev libcpp-httplib-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

# zanq_install_deps [extra packages...]
zanq_install_deps() {
  local missing=() pkg
  for pkg in "${ZANQ_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing missing Debian packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "error: not root and no sudo; install these packages first: ${missing[*]}" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
}
