# Driver for run_launcher.sh on a bare X server: drags the window by its title bar with absolute pointer motion and
# reports whether the window followed the pointer, then closes the launcher.
# The drag anchors where the launcher first sees the pointer move with the button held, one of the positions the
# pointer went through; from then on the pointer keeps its place in the window.
# Usage: drag_title_bar.sh <folder> <launcher pid>
folder=$1
pid=$2
. "$(dirname "$0")/launcher_driver.sh"

wait_ready || { close_launcher; exit 1; }
set -- $(window_origin)
left=$1
top=$2
x=$((left + 500))
y=$((top + 20))
xdotool mousemove $x $y mousedown 1
visited=""
# Small steps until the window starts to move with the pointer.
step=1
while [ $step -le 8 ]; do
  x=$((x + 15))
  y=$((y + 8))
  visited="$visited $x,$y"
  xdotool mousemove $x $y
  if [ $step -gt 1 ] && wait_until '[ "$(window_origin)" != "$left $top" ]' 2; then break; fi
  step=$((step + 1))
done
# One long move; the window must end where the pointer keeps its anchor's place in the window.
x=$((x + 200))
y=$((y + 120))
xdotool mousemove $x $y
followed() {
  set -- $(window_origin)
  for point in $visited; do
    ax=${point%,*}
    ay=${point#*,}
    if [ "$1" -eq $((left + x - ax)) ] && [ "$2" -eq $((top + y - ay)) ]; then return 0; fi
  done
  return 1
}
if wait_until followed; then
  set -- $(window_origin)
  echo "followed by $(($1 - left)) $(($2 - top))"
else
  echo "window at $(window_origin) after the pointer went from $((left + 500)),$((top + 20)) through$visited to $x,$y"
fi
xdotool mouseup 1
close_launcher
