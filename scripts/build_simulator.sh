#!/bin/sh
# Builds the add-on and the session simulator in a build tree of the windows preset, its
# output into a log; installs the Debian packages first. Run from the source folder by
# session.sh, monitor.sh and preview.sh.
#   sh scripts/build_simulator.sh BUILD_DIR LOG
# With LUMENWICK_PREBUILT=1 the tree is taken as built and nothing is done (the tests run
# the scripts so, on the tree they test).
set -e
[ -z "${LUMENWICK_PREBUILT:-}" ] || exit 0
build=$1
log=$2
sh scripts/deps.sh
mkdir -p "$(dirname "$log")"
echo "building the add-on and the simulator (log: $log)"
if ! { cmake --preset windows -B "$build" && cmake --build "$build" -j4 --target lumenwick_session; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "build failed: see $log" >&2
  exit 1
fi
