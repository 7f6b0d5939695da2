#!/usr/bin/env bash
# Installs what is missing, builds the program folder, starts the maker's services on loopback and the launcher
# against them. The services stop when the launcher ends.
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

build=build/program
state=$build/services-state
program=$build/program

# The services make their test CA on first start, take free ports and point the launcher at them through
# data/hosts.xml; they run until their standard input closes.
coproc SERVICES { exec "$build/services/program/vornak-services" --state "$state" \
  --hosts-xml "$program/data/hosts.xml" --stop-on-eof 2>&1; }
while IFS= read -r line <&"${SERVICES[0]}"; do
  echo "services: $line"
  [ "$line" = "ready" ] && break
done
echo "demo: sign in as demo / demo"

status=0
# The launcher trusts the services' test CA only: it writes ca-bundle.crt from this file at start.
(cd "$program" && SSL_CERT_FILE="$PWD/../services-state/pki/ca.crt" ./Launcher.exe "$@") || status=$?
exec {SERVICES[1]}>&-
wait "$SERVICES_PID" 2>/dev/null || true
exit "$status"
