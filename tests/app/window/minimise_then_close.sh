# Driver for run_launcher.sh on a bare X server (no window manager): clicks the title bar's minimise button, waits
# until the window system has the minimise request, then clicks the close button, and reports whether the window
# stayed on screen and the launcher ended by that click.
# Usage: minimise_then_close.sh <folder> <launcher pid>
folder=$1
pid=$2
. "$(dirname "$0")/launcher_driver.sh"

wait_ready || { close_launcher; exit 1; }
set -- $(window_origin)
left=$1
top=$2

# The minimise request is a client message to the root window, which xev shows; xev listens once it reports a
# root property change of ours.
xev -root -event substructure -event property > "$folder/root-events.txt" 2>&1 &
xev=$!
probe=0
wait_until 'xprop -root -f VORNAK_PROBE 8s -set VORNAK_PROBE $probe; probe=$((probe + 1)); grep -q VORNAK_PROBE "$folder/root-events.txt"'

xdotool mousemove $((left + 945)) $((top + 23)) click 1
if wait_until 'grep -q WM_CHANGE_STATE "$folder/root-events.txt"'; then echo "minimise requested"; fi
xwininfo -name 'Vornak Launcher' | awk '/Map State/ { print "map state", $3 }'

xdotool mousemove $((left + 977)) $((top + 23)) click 1
if wait_until '! kill -0 $pid 2>/dev/null'; then
  echo "closed by its button"
else
  close_launcher
fi
kill $xev
