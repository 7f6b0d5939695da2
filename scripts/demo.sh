#!/usr/bin/env bash
# Installs what is missing, builds the program folder and starts the launcher in it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset program >/dev/null
cmake --build --preset program -j "$(nproc)"

# Without a display SDL falls back to an invisible off-screen window, which nobody could see or close.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display (DISPLAY or WAYLAND_DISPLAY is not set): the launcher's window would have nowhere to go." >&2
  exit 1
fi

cd build/program/program
exec ./Launcher.exe "$@"
