#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libcpp-httplib-dev nlohmann-json3-dev libpugixml-dev
  libfreetype-dev libpng-dev zlib1g-dev libjpeg62-turbo-dev
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  fonts-noto-core fonts-noto-cjk
  clang-14 libclang-rt-14-dev
  xvfb xauth x11-utils xdotool xfonts-base ca-certificates openssl xdg-utils chromium
  nginx-light
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
