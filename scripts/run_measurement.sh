#!/bin/sh
# Builds one measurement program of the windows preset and runs it under Wine, after
# printing the machine's load; exits with the program's status. Through a pipe: Wine
# then writes straight to it instead of drawing its own console.
#   sh scripts/run_measurement.sh BUILD_DIR TARGET PROGRAM [ARGUMENTS...]
#   (PROGRAM relative to BUILD_DIR)
set -e
cd "$(dirname "$0")/.."
build=$1
target=$2
program=$3
shift 3
log="$build/$target-build.log"
mkdir -p "$build"
if ! { cmake --preset windows -B "$build" && cmake --build "$build" -j4 --target "$target"; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "build failed: see $log" >&2
  exit 1
fi
echo "load: $(uptime | sed 's/.*load average: //')"
status="$build/$target-status"
rm -f "$status"
{ rc=0; "$build/wine-run" "$build/$program" "$@" || rc=$?
  echo "$rc" >"$status"; } 2>&1 | cat
exit "$(cat "$status")"
