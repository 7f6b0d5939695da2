#!/usr/bin/env bash
# Installs what is missing, builds the program folder, starts the maker's services on loopback and the launcher
# against them. The services stop when the launcher ends. Other words go to the launcher (--debug ...).
#   scripts/demo.sh --reset   forgets the demo's state: the services' (certificates, accounts, demo game) and the
#                             launcher's (its whole program folder, which the next start builds again) and the
#                             launcher's menu entries.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/program
state=$build/services-state
program=$build/program

if [ "${1:-}" = "--reset" ]; then
  rm -rf "$state" "$program" "${XDG_DATA_HOME:-$HOME/.local/share}/applications/Vornak"
  echo "demo: state removed ($state, $program and the Vornak menu entries)"
  exit 0
fi

# Without a display SDL falls back to an invisible off-screen window, which nobody could see or close; say so before
# spending minutes on packages and the build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display (DISPLAY or WAYLAND_DISPLAY is not set): the launcher's window would have nowhere to go." >&2
  exit 1
fi

scripts/install-deps.sh

cmake --preset program >/dev/null
cmake --build --preset program -j "$(nproc)"

# The services make their test CA, the demo accounts and the demo game on first start, listen on their default
# ports (or free ones when those are taken) and point the launcher at them through data/hosts.xml; they run until
# their standard input closes. The download host is paced so that an install's progress can be watched.
coproc SERVICES { exec "$build/services/program/vornak-services" --state "$state" \
  --hosts-xml "$program/data/hosts.xml" --download-pace $((24 * 1024 * 1024)) --stop-on-eof 2>&1; }
ready=0
while IFS= read -r line <&"${SERVICES[0]}"; do
  echo "services: $line"
  if [ "$line" = "ready" ]; then ready=1; break; fi
done
if [ "$ready" != 1 ]; then
  echo "demo: the services did not start (see above)." >&2
  exit 1
fi
echo "demo: sign in as demo, password demo; README.md names the other demo accounts. The code for demo2fa:"
echo "  $build/services/program/vornak-services totp --accounts $state/accounts.json --user demo2fa"

status=0
# The launcher trusts the services' test CA only: it writes ca-bundle.crt from this file at start. The stand-in game
# that the download host serves shows its window when VORNAK_STAND_IN_WINDOW is set.
(cd "$program" && SSL_CERT_FILE="$PWD/../services-state/pki/ca.crt" VORNAK_STAND_IN_WINDOW=1 ./Launcher.exe "$@") ||
  status=$?
exec {SERVICES[1]}>&-
wait "$SERVICES_PID" 2>/dev/null || true
exit "$status"
