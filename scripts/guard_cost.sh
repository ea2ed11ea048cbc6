#!/bin/sh
# What reading game memory safely costs under Wine: region queries, guarded copies,
# a contained fault, the alternatives not taken (ReadProcessMemory, a vectored
# handler), a search pass with and without the guard, and a settled frame through
# the add-on. Builds the windows preset first.
#   sh scripts/guard_cost.sh [--addon PATH] [--frames N]
set -e
cd "$(dirname "$0")/.."
build=${LUMENWICK_BUILD_DIR:-build/windows}
sh scripts/deps.sh
cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j4 --target lumenwick_guard_cost >/dev/null
uptime
"$build/wine-run" "$build/tests/wine/guard/lumenwick_guard_cost.exe" "$@"
