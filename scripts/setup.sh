#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Idempotent and
# quiet when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libasio-dev libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev libsodium-dev libssl-dev
  zlib1g-dev libspdlog-dev libfmt-dev libbrotli-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  xvfb xauth webkit2gtk-driver minisign desktop-file-utils appstream
  curl ca-certificates unzip x11-utils iproute2 util-linux
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's Node.js is too old for the page's tools: a suitable one from the npm registry.
bash scripts/setup_node.sh

if [ -f ui/package.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    echo "setup: installing the page's npm packages"
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
