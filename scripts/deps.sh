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
  desktop-file-utils x11-utils python3 ca-certificates
)
# Node 20 and npm come with the machine (Debian's own nodejs is too old for the
# page's build); Debian's are installed only where none is present.
QUORVANE_NODE_PACKAGES=(nodejs npm)

quorvane_install_deps() {
  local missing=()
  for p in "${QUORVANE_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    missing+=("${QUORVANE_NODE_PACKAGES[@]}")
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
}
