#!/usr/bin/env bash
# Starts the program from its program folder on the desktop.
set -euo pipefail
dir=$1
if [ ! -x "$dir/zid" ]; then
  echo "The program $dir/zid is not built." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop to open the program on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Start it on a desktop, or under a virtual one: xvfb-run $dir/zid" >&2
  exit 1
fi
cd "$dir"
exec ./zid
