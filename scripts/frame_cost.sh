#!/bin/sh
# Instructions per settled frame, counted by callgrind: builds bench/frame_bench
# optimised (native-bench preset), runs it with 1 and 8 enabled techniques against
# a runtime whose methods return at once, and prints the add-on's own share
# (everything inside onFrame except the no-op runtime's functions).
#   scripts/frame_cost.sh [build dir]   (default build/publish-bench)
set -e
cd "$(dirname "$0")/.."
build=${1:-build/publish-bench}
frames=2000

cmake --preset native-bench -B "$build" >/dev/null
cmake --build "$build" --target frame_bench -j4 >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Prints: total inside onFrame, no-op runtime self cost, fake clock self cost.
measure() {
    valgrind --tool=callgrind --toggle-collect='onFrame*' --callgrind-out-file="$out/cg.$1" \
        "$build/bench/frame_bench" "$1" "$frames" >/dev/null 2>"$out/log.$1"
    callgrind_annotate --inclusive=no --threshold=100 "$out/cg.$1" | tr -d ',' | awk '
        /PROGRAM TOTALS/ { total = $1 }
        /noop[A-Za-z]*\(/ { noop += $1 }
        /localClockSecond/ { clock += $1 }
        END { printf "%d %d %d\n", total, noop, clock }'
}

set -- $(measure 1)
t1=$1 n1=$2 c1=$3
set -- $(measure 8)
t8=$1 n8=$2 c8=$3

awk -v f="$frames" -v t1="$t1" -v n1="$n1" -v c1="$c1" -v t8="$t8" -v n8="$n8" -v c8="$c8" 'BEGIN {
    own1 = (t1 - n1) / f; own8 = (t8 - n8) / f
    perTechnique = (own8 - own1) / 7
    base = own1 - perTechnique
    printf "instructions per settled frame (callgrind, %d frames each)\n", f
    printf "  1 enabled technique : %8.1f own  (%.1f in the no-op runtime, %.1f in the clock read)\n", own1, n1 / f, c1 / f
    printf "  8 enabled techniques: %8.1f own  (%.1f in the no-op runtime, %.1f in the clock read)\n", own8, n8 / f, c8 / f
    printf "  per frame           : %8.1f  (target <= 1500)\n", base
    printf "  per enabled technique: %7.1f  (target <= 600)\n", perTechnique
}'
