#!/usr/bin/env bash
# The screenshot walk of one language at one scale factor on a virtual
# display of its own under a window manager:
#   shots_walk.sh <test_program> <language> <scale> <folder>
# starts Xvfb on a free display with a screen of 1280x1024 logical pixels at
# that scale, starts openbox on it, runs ProgramScenario.PicturesOfEveryWindow
# with its pictures and the list of faults kept in <folder>, and ends both
# again. Where Xvfb or openbox is missing or does not start it says so and
# ends with 77, which ctest reports as skipped.
set -u
program=$1 language=$2 scale=$3 folder=$4
skip() { echo "The screenshot walk is skipped: $*"; exit 77; }
command -v Xvfb >/dev/null || skip "Xvfb is not installed (tools/install-deps.sh installs it)"
command -v openbox >/dev/null || skip "openbox is not installed (tools/install-deps.sh installs it)"
size=$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1280 * s, 1024 * s }')
mkdir -p "$folder"
work=$(mktemp -d)
xpid= wmpid=
finish() {
    [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
# Xvfb writes the number of the display it found free once it listens.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
read -r -t 20 number <"$work/display" || skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
export DISPLAY=":$number"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wmpid=$!
# The window manager is up once it names itself on the root window.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$wmpid" 2>/dev/null || skip "openbox did not start: $(tail -n 3 "$work/openbox.log")"
    sleep 0.1
done
start=$(date +%s.%N)
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" ZID_PROGRAM_SHOTS="$folder" ZID_PROGRAM_SHOTS_LANGUAGE="$language" \
    "$program" --gtest_filter=ProgramScenario.PicturesOfEveryWindow
result=$?
awk -v a="$start" -v b="$(date +%s.%N)" -v l="$language" -v s="$scale" \
    'BEGIN { printf "The walk in %s at scale %s took %.0f s.\n", l, s, b - a }'
exit $result
