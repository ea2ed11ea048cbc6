#!/bin/sh
# Builds the libFuzzer targets with Debian's clang (outside CMake) and runs each
# for the given time: the fast scanner against the plain byte loop (every vector
# path the CPU has), then the decoders and the camera step over arbitrary block bytes.
#   scripts/fuzz.sh [seconds] [build dir]   (defaults: 60, build/fuzz-scanner)
# Ends with libFuzzer's run count and the target's comparison count; a
# disagreement aborts with a MISMATCH line and leaves the input as crash-* in
# the build dir.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/fuzz-scanner}
cxx=${CXX_FUZZ:-clang++}
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc -Itests/support"

mkdir -p "$build/obj" "$build/corpus"
$cxx $flags -c src/game/scanner.cpp -o "$build/obj/scanner.o"
$cxx $flags -c src/game/scanner_sse2.cpp -o "$build/obj/scanner_sse2.o"
$cxx $flags -mavx2 -c src/game/scanner_avx2.cpp -o "$build/obj/scanner_avx2.o"
$cxx $flags -mavx512f -mavx512bw -mavx512vbmi -c src/game/scanner_avx512.cpp -o "$build/obj/scanner_avx512.o"
$cxx $flags -c src/platform/region_walk.cpp -o "$build/obj/region_walk.o"
$cxx $flags -c tests/support/fake_platform.cpp -o "$build/obj/fake_platform.o"
$cxx $flags -c tests/support/scan_cap.cpp -o "$build/obj/scan_cap.o"
$cxx $flags fuzz/scanner_fuzz.cpp "$build"/obj/*.o -o "$build/scanner_fuzz"

# Seeds: the three game signatures over bytes made of their own prefixes.
printf '\001\000\021\220\026\052\001\001\001\001\220\032\132\001\001\001\001\220\026\233HH\213\025HH\213\025abcdH\215-wxyzH\213\315' > "$build/corpus/seed-camera"
printf '\004\002\007\000\000\000\000\000\000\000\001\002\003\000\000\000\001\001\002\003\000\001\002\003' > "$build/corpus/seed-runs"
printf '\002\000\004\020\020\020\172\006\200\374\012\000\000\000\176\210\210\210\210\210\210\210\275@~\005\000\000\000?' > "$build/corpus/seed-two"

log="$build/fuzz.log"
cd "$build"
set +e
./scanner_fuzz -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 corpus > fuzz.log 2>&1
status=$?
set -e
cd - >/dev/null
grep -E '^(Done|stat::number_of_executed_units|scanner_fuzz:|MISMATCH)' "$log" || true
if [ $status -ne 0 ]; then
    tail -n 30 "$log"
    exit $status
fi

# The decoders: any block bytes, no undefined behaviour, the snapshot's invariants hold.
$cxx $flags -ffp-contract=off fuzz/decoder_fuzz.cpp src/game/camera.cpp src/game/weather.cpp \
    src/game/snapshot.cpp -o "$build/decoder_fuzz"
mkdir -p "$build/decoder-corpus"
set +e
(cd "$build" && ./decoder_fuzz -max_total_time="$seconds" -print_final_stats=1 decoder-corpus > decoder-fuzz.log 2>&1)
status=$?
set -e
grep -E '^(Done|stat::number_of_executed_units)' "$build/decoder-fuzz.log" || true
if [ $status -ne 0 ]; then
    tail -n 30 "$build/decoder-fuzz.log"
    exit $status
fi
