#!/usr/bin/env bash
# Remakes the README's pictures from the current build, in a real terminal:
# xterm on a virtual X display (Xvfb), 80 x 25, with the 16 colours of a PC
# text screen and the misc-fixed 10x20 font, which has every code page 437
# glyph hourbar draws (frames, lines, the full block) drawn to the cell edges
# so that they join. Each picture is the xterm window, taken with ImageMagick's
# import.
#
#   doc/sample-clr.png    examples/SAMPLE.CLR as a caller's ANSI terminal shows it
#   doc/screen-graph.png  hourbar /S /P on the sample log
#   doc/title-panel.png   the title panel and its progress line mid-run, the log
#                         read from a FIFO whose writer pauses halfway
#   doc/week-clr.png      hourgraph's colour week bulletin of the sample log as
#                         a caller's ANSI terminal shows it
#
#   doc/render_pictures.sh [build-dir]
#
# Run as root, it installs what it needs (xvfb, xterm, xfonts-base, imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "no build directory ${1:-build}" >&2; exit 1; }

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xterm >/dev/null || missing+=(xterm)
command -v import >/dev/null || missing+=(imagemagick)
[ -d /usr/share/fonts/X11/misc ] && ls /usr/share/fonts/X11/misc/10x20* >/dev/null 2>&1 || missing+=(xfonts-base)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "missing (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
fi

cmake --build "$build" --target hourbar hourgraph >/dev/null
hourbar="$build/hourbar"
hourgraph="$build/hourgraph"
(cd examples && setsid -w "$hourbar" /B SAMPLE /N Waypoint BBS /C /P </dev/null >/dev/null)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and tells it on fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# The colours of a PC text screen (black, blue ... white; then the bright ones).
palette=(000000 aa0000 00aa00 aa5500 0000aa aa00aa 00aaaa aaaaaa
         555555 ff5555 55ff55 ffff55 5555ff ff55ff 55ffff ffffff)
font='-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1'
xterm_options=(-geometry 80x25 -fn "$font" -fb "$font" -u8 +sb -b 4 -bw 0
               -bg '#000000' -fg '#aaaaaa' -cr '#aaaaaa'
               -xrm 'XTerm*boldColors: true' -xrm 'XTerm*boldMode: false'
               -xrm 'XTerm*colorBDMode: false' -xrm 'XTerm*allowBoldFonts: false')
for i in "${!palette[@]}"; do xterm_options+=(-xrm "XTerm*color$i: #${palette[$i]}"); done

# picture NAME SCRIPT WAIT_FOR: runs SCRIPT (sh) in a fresh xterm, waits until
# the file WAIT_FOR exists in the work directory, then takes the window.
picture() {
  local name=$1 script=$2 ready=$3
  rm -f "$work/window" "$work/$ready"
  LC_ALL=C.UTF-8 xterm "${xterm_options[@]}" -e sh -c "echo \$WINDOWID >'$work/window'; $script; exec sleep 600" &
  local xterm_pid=$!
  pids+=("$xterm_pid")
  for _ in $(seq 300); do [ -e "$work/$ready" ] && [ -s "$work/window" ] && break; sleep 0.1; done
  [ -e "$work/$ready" ] || { echo "$name: the terminal never got ready" >&2; exit 1; }
  sleep 1  # the last frame reaches the window
  import -window "$(cat "$work/window")" "doc/$name"
  kill "$xterm_pid" 2>/dev/null || true
  echo "wrote doc/$name"
}

# (a) The colour bulletin, shown as a caller's terminal shows it: the code page
# 437 bytes as their glyphs, the escape sequences obeyed, no cursor.
picture sample-clr.png \
  "printf '\\033[?25l\\033[H\\033[2J'; iconv -f CP437 -t UTF-8 '$repo/examples/SAMPLE.CLR'; touch '$work/clr-shown'" \
  clr-shown

# (b) The screen mode on the sample log; the cursor is hidden after the run.
picture screen-graph.png \
  "cd '$repo/examples' && '$hourbar' /S /P; printf '\\033[?25l'; touch '$work/graph-shown'" \
  graph-shown

# (c) The title panel mid-run: the log is a FIFO, its writer sends the first
# half of the sample log and then pauses; every record sent is counted and
# shown at once, so the progress line names the last date sent.
mkdir "$work/board"
mkfifo "$work/board/CALLERS.LOG"
{ head -n 1600 examples/CALLERS.LOG; touch "$work/part-sent"; exec sleep 600; } >"$work/board/CALLERS.LOG" &
pids+=($!)
picture title-panel.png \
  "cd '$work/board' && '$hourbar' /B SAMPLE /N Waypoint BBS /C /P" \
  part-sent

# (d) The week bulletin of the sample log's four weeks, shown as (a).
"$hourgraph" --days=28 --board="Waypoint BBS" --week-ansi="$work/WEEK.CLR" examples/CALLERS.LOG
picture week-clr.png \
  "printf '\\033[?25l\\033[H\\033[2J'; iconv -f CP437 -t UTF-8 '$work/WEEK.CLR'; touch '$work/week-shown'" \
  week-shown
