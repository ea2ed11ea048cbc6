#!/bin/sh
# Renders the monitor effect (shaders/LumenwickMonitor.fx) for one moment of a session:
# the session simulator plays the session with the real add-on under Wine and writes the
# uniforms of the table row SECOND as #defines; vkBasalt then runs the monitor with them
# over vkcube, headless (tests/shaders/render.sh), and the frame is saved.
#   sh scripts/monitor.sh SESSION_FILE SECOND [OUT.png]   (default: build/monitor/NAME-SECOND.png)
set -e
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: sh scripts/monitor.sh SESSION_FILE SECOND [OUT.png]" >&2; exit 2; }
session=$1
second=$2
name=$(basename "$session" .session)
out=${3:-build/monitor/$name-$second.png}
build=${LUMENWICK_BUILD_DIR:-build/windows}  # another build tree of the windows preset, if set
log=build/monitor-build.log
work=build/monitor/work/$name-$second
sh scripts/deps.sh
mkdir -p build "$work" "$(dirname "$out")"
echo "building the add-on and the simulator (log: $log)"
if ! { cmake --preset windows -B "$build" && cmake --build "$build" -j4 --target lumenwick_session; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "build failed: see $log" >&2
  exit 1
fi
# Through a pipe, as in session.sh: Wine then writes straight to it.
status=$work/status
rm -f "$status" "$work/moment.fxh"
{ rc=0; "$build/wine-run" "$build/sim/lumenwick_session.exe" "$session" --quiet --out "$PWD/$work/session" \
    --defines "$second" "$PWD/$work/moment.fxh" || rc=$?
  echo "$rc" >"$status"; } 2>&1 | cat
code=$(cat "$status")
[ "$code" = 0 ] || exit "$code"
# The monitor's time since the start: that second, as the simulator read it (decimal).
ms=$(awk -v s="$second" 'BEGIN { printf "%d", s * 1000 }')
printf '#define LUMENWICK_TIMER_MS %s\n#include "%s"\n#include "LumenwickMonitor.fx"\n' "$ms" "$PWD/$work/moment.fxh" >"$work/monitor.fx"
sh tests/shaders/render.sh --include "$PWD/shaders" "$work/frames" "$work/monitor.fx"
cp "$work/frames/monitor.png" "$out"
grep -m 1 "^ *$second " "$work/session/$name.table.txt" || true
echo "monitor at second $second of $session: $out (values: $work/moment.fxh)"
