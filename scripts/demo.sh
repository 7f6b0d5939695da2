#!/usr/bin/env bash
# Installs what is missing, builds the program folder and starts the launcher in it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset program >/dev/null
cmake --build --preset program -j "$(nproc)"

cd build/program/program
exec ./Launcher.exe "$@"
