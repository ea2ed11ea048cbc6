#!/bin/sh
# Builds Lumenwick.addon and the session simulator (windows preset, build/windows),
# then plays a session in the simulated game under Wine: the real add-on, loaded by
# the test host into the game, its clock run fast.
#   sh scripts/session.sh [SESSION_FILE]      (default: sessions/default.session)
# SESSION_FILE is taken from the folder the script is called from. Prints one row per
# simulated second; writes build/session/NAME.csv (every frame's uniforms, per effect),
# NAME.table.txt and, with gnuplot, NAME.png.
set -e
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD
# The simulator runs in the caller's folder, so that its messages name the file as given.
session=sessions/default.session rundir=$root
[ $# -eq 0 ] || { session=$1 rundir=$caller; }
name=$(basename "$session" .session)
out=build/session
build=${LUMENWICK_BUILD_DIR:-build/windows}  # another build tree of the windows preset, if set
case $build in /*) ;; *) build=$root/$build ;; esac
sh scripts/build_simulator.sh "$build" build/session-build.log
# Through a pipe: Wine then writes straight to it instead of drawing its own console.
status=$root/build/session-status
rm -f "$status"
progress=""
[ -t 1 ] && progress=--progress  # only where a person watches
{ rc=0; cd "$rundir" && "$build/wine-run" "$build/sim/lumenwick_session.exe" "$session" --out "$root/$out" $progress || rc=$?
  echo "$rc" >"$status"; } 2>&1 | cat
code=$(cat "$status")
[ "$code" = 0 ] || exit "$code"
if command -v gnuplot >/dev/null 2>&1; then
  (cd "$out" && gnuplot "$name.gp") && echo "chart: $out/$name.png"
else
  echo "gnuplot is not installed: no chart (the data is in $out/$name.chart.dat)"
fi
echo "every frame: $out/$name.csv"
