#!/usr/bin/env bash
# Starts the program from its program folder, or says what was laid out.
set -euo pipefail
dir=$1
if [ -x "$dir/zid" ]; then
  cd "$dir"
  exec ./zid
fi
echo "The program folder $dir is laid out; the application itself is not built yet."
echo "It holds:"
(cd "$dir" && find . -maxdepth 2 -mindepth 1 | sort | sed 's/^\.\//  /')
