#!/bin/sh
# Runs the launcher in <folder>/program on the display that xvfb-run gives it, and leaves in <folder> what it saw:
# stdout.txt, stderr.txt and exit-code.txt; with the mode "close" also window.txt, tree.txt and hints.txt from the
# X tools while the window is up. In that mode, a second after the window appeared, <folder>/close-request is
# made, which the launcher's test seam (VORNAK_TEST_CLOSE_FILE) turns into a close request for its window.
# Any other mode names a driver script, run as `sh <driver> <folder> <launcher pid>` once the window is up; it works
# the launcher as a user would and makes <folder>/close-request when it wants the launcher closed.
# Usage: run_launcher.sh <folder> close|wait|<driver> [launcher arguments...]
folder=$1
mode=$2
shift 2
cd "$folder/program" || exit 90

# A desktop's window manager has made the atom of the decoration hints; a bare X server has not, and SDL only sets
# hints whose atom exists.
xprop -root -f _MOTIF_WM_HINTS 32c -set _MOTIF_WM_HINTS 0

VORNAK_TEST_CLOSE_FILE="$folder/close-request" VORNAK_TEST_SCREENSHOT="$folder/screenshot.png" \
VORNAK_TEST_MESSAGE_BOX_LOG="$folder/boxes.txt" \
  ./Launcher.exe "$@" > "$folder/stdout.txt" 2> "$folder/stderr.txt" &
pid=$!

if [ "$mode" != wait ]; then
  tries=0
  until xwininfo -name 'Vornak Launcher' > "$folder/window.txt" 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 1200 ] || ! kill -0 $pid 2>/dev/null; then break; fi
    sleep 0.05
  done
  xwininfo -root -tree > "$folder/tree.txt" 2>&1
  xprop -name 'Vornak Launcher' _MOTIF_WM_HINTS > "$folder/hints.txt" 2>&1
  if [ "$mode" = close ]; then
    sleep 1
    : > "$folder/close-request"
  else
    sh "$mode" "$folder" $pid > "$folder/driver.txt" 2>&1
  fi
fi

wait $pid
echo $? > "$folder/exit-code.txt"
