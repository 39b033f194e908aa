#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Sourced by scripts/run and scripts/test; does nothing when all are present.
set -euo pipefail

QUORVANE_PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libre2-dev libcurl4-openssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libbrotli-dev libsodium-dev libssl-dev libicu-dev libbackward-cpp-dev libdw-dev
  libwebkit2gtk-4.1-dev xvfb xauth webkit2gtk-driver chromium fonts-noto-color-emoji imagemagick minisign
  python3 nodejs npm ca-certificates
)

quorvane_install_deps() {
  local missing=()
  for p in "${QUORVANE_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # Node and npm may come from outside Debian's packages on some machines.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    local kept=()
    for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || kept+=("$p"); done
    missing=("${kept[@]}")
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
