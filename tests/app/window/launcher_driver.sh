# Helpers for the drivers of tests/app/startup/run_launcher.sh that work the launcher's window with the pointer
# (xdotool: absolute motion, as remote desktops and tablets move it). Sourced with folder and pid set.

# Whether the launcher (started with --debug) has logged the end of its interface's start-up.
interface_started() {
  awk '/^Initializing interface\.\.\./ { started = 1 } started && /^Done\./ { done = 1 } END { exit !done }' \
    "$folder/stdout.txt"
}

# Waits until the interface has started, at most 60 s.
wait_ready() {
  wait_until 'interface_started || ! kill -0 "$pid" 2>/dev/null' 60
  interface_started || { echo "not ready"; return 1; }
}

# Prints the window's top-left corner on the screen: "x y".
window_origin() {
  xwininfo -name 'Vornak Launcher' |
    awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }'
}

# Waits until the shell command in $1 succeeds, at most $2 seconds (default 20).
wait_until() {
  deadline=$(($(date +%s) + ${2:-20}))
  until eval "$1"; do
    if [ "$(date +%s)" -ge $deadline ]; then return 1; fi
    sleep 0.05
  done
}

# Closes the launcher through its test seam when the driver could not.
close_launcher() {
  : > "$folder/close-request"
}
