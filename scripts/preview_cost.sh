#!/bin/sh
# What a moment of the preview costs: scripts/preview.sh over the default session with the
# scene, a moment alone and every second (151 moments), each ROUNDS times (default 3),
# interleaved; the cost of a moment is the difference of the medians over the 150 moments
# more. Then the same moments as 30 frames each, for --frames. The effect: the height fog
# sample (depth and the camera).
#   sh scripts/preview_cost.sh [ROUNDS]
# Builds the windows preset first (as preview.sh does) unless LUMENWICK_PREBUILT=1.
set -eu
cd "$(dirname "$0")/.."
rounds=${1:-3}
case $rounds in '' | *[!0-9]* | 0) echo "usage: sh scripts/preview_cost.sh [ROUNDS]" >&2; exit 2 ;; esac
effect=shaders/Samples/LumenwickHeightFog.fx
out=build/preview-cost
# Builds once, outside the rounds.
sh scripts/preview.sh "$effect" --at 45 --out "$out/warm" >/dev/null
export LUMENWICK_PREBUILT=1
seconds() {  # seconds ARGS...: wall time of one preview run, in seconds
  start=$(date +%s.%N)
  sh scripts/preview.sh "$effect" "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: >"$out/one.txt"; : >"$out/all.txt"; : >"$out/one30.txt"; : >"$out/all30.txt"
i=0
while [ $i -lt "$rounds" ]; do
  seconds --at 45 --out "$out/one" >>"$out/one.txt"
  seconds --every 1 --out "$out/all" >>"$out/all.txt"
  seconds --at 45 --frames 30 --out "$out/one30" >>"$out/one30.txt"
  seconds --every 10 --frames 30 --out "$out/all30" >>"$out/all30.txt"
  i=$((i + 1))
done
one=$(median <"$out/one.txt") all=$(median <"$out/all.txt")
one30=$(median <"$out/one30.txt") all30=$(median <"$out/all30.txt")
echo "median of $rounds rounds: 1 moment $one s, 151 moments $all s"
awk -v one="$one" -v all="$all" 'BEGIN { printf "a moment (1 frame): %.3f s\n", (all - one) / 150 }'
echo "30 frames a moment: 1 moment $one30 s, 16 moments $all30 s"
awk -v one="$one30" -v all="$all30" 'BEGIN { printf "a moment (30 frames): %.3f s\n", (all - one) / 15 }'
