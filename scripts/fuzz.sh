#!/bin/sh
# Builds the libFuzzer targets with Debian's clang (outside CMake) and runs each
# for the given time: the fast scanner against the plain byte loop (every vector
# path the CPU has), then the decoders and the camera step over arbitrary block bytes,
# then the probe's PE reader over arbitrary files (seeded with one of Wine's DLLs), then the
# install check's readers of ReShade.log and ReShade.ini.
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
$cxx $flags -mssse3 -c src/game/scanner_ssse3.cpp -o "$build/obj/scanner_ssse3.o"
$cxx $flags -mavx2 -c src/game/scanner_avx2.cpp -o "$build/obj/scanner_avx2.o"
$cxx $flags -mavx512f -mavx512bw -mavx512vbmi -c src/game/scanner_avx512.cpp -o "$build/obj/scanner_avx512.o"
$cxx $flags -c src/platform/region_walk.cpp -o "$build/obj/region_walk.o"
$cxx $flags -c tests/support/fake_platform.cpp -o "$build/obj/fake_platform.o"
$cxx $flags -c tests/support/scan_cap.cpp -o "$build/obj/scan_cap.o"
$cxx $flags fuzz/scanner_fuzz.cpp "$build"/obj/*.o -o "$build/scanner_fuzz"

# Seeds: the three game signatures over bytes made of their own prefixes (the
# first also repeated to 240 KiB, so that the walk in groups of chunks runs).
printf '\001\000\000\000\021\220\026\052\001\001\001\001\220\032\132\001\001\001\001\220\026\233HH\213\025HH\213\025abcdH\215-wxyzH\213\315' > "$build/corpus/seed-camera"
printf '\001\000\373\005\021\220\026\052\001\001\001\001\220\032\132\001\001\001\001\220\026\233HH\213\025HH\213\025abcdH\215-wxyzH\213\315' > "$build/corpus/seed-camera-tiled"
printf '\004\002\000\000\007\000\000\000\000\000\000\000\001\002\003\000\000\000\001\001\002\003\000\001\002\003' > "$build/corpus/seed-runs"
printf '\002\000\000\000\004\020\020\020\172\006\200\374\012\000\000\000\176\210\210\210\210\210\210\210\275@~\005\000\000\000?' > "$build/corpus/seed-two"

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

# Runs the fuzz target NAME (built as $build/NAME) on the corpus folder CORPUS for the
# given time, with libFuzzer's further options; stops the script when it fails.
run_target() {
  name=$1
  corpus=$2
  shift 2
  mkdir -p "$build/$corpus"
  set +e
  (cd "$build" && "./$name" -max_total_time="$seconds" -print_final_stats=1 "$@" "$corpus" > "$name.log" 2>&1)
  status=$?
  set -e
  grep -E '^(Done|stat::number_of_executed_units)' "$build/$name.log" || true
  if [ $status -ne 0 ]; then
    tail -n 30 "$build/$name.log"
    exit $status
  fi
}

# The decoders: any block bytes, no undefined behaviour, the snapshot's invariants hold.
$cxx $flags -ffp-contract=off fuzz/decoder_fuzz.cpp src/game/camera.cpp src/game/weather.cpp \
    src/game/snapshot.cpp -o "$build/decoder_fuzz"
run_target decoder_fuzz decoder-corpus

# The probe's PE reader: any file bytes, no read out of bounds, no crash.
probe_sources="tools/probe/pe/pe_image.cpp tools/probe/report/probe_report.cpp tools/probe/install/install_check.cpp
tools/probe/install/install_facts.cpp tools/probe/install/install_gather.cpp tools/probe/install/install_checks.cpp
tools/probe/install/reshade_log.cpp tools/probe/install/reshade_ini.cpp tools/probe/camera/camera_plausibility.cpp tools/probe/camera/camera_signature.cpp
tools/probe/report/camera_json.cpp tools/common/session_table.cpp
src/game/signatures.cpp src/game/camera.cpp src/game/weather.cpp src/game/snapshot.cpp src/publish/uniforms.cpp"
# shellcheck disable=SC2086
$cxx $flags -ffp-contract=off -Itools/probe -Itools/common fuzz/pe_fuzz.cpp $probe_sources -o "$build/pe_fuzz"
mkdir -p "$build/pe-corpus"
for dll in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/d3dx10_33.dll /usr/lib/wine/x86_64-windows/d3dx10_33.dll; do
  if [ -f "$dll" ]; then cp "$dll" "$build/pe-corpus/seed-wine-dll"; break; fi
done
run_target pe_fuzz pe-corpus -max_len=131072

# The install check's readers of ReShade.log and ReShade.ini: any text, no crash, no
# hang, their bounds kept (seeded with lines as the host writes them, and an ini in
# UTF-16).
$cxx $flags -Itools/probe fuzz/reshade_log_fuzz.cpp tools/probe/install/reshade_log.cpp -o "$build/reshade_log_fuzz"
mkdir -p "$build/log-corpus"
printf "12:00:00:000 [ 1234] | INFO  | Initializing crosire's ReShade version '6.5.0.1' (64-bit) loaded from 'C:\\\\g\\\\dxgi.dll' ...\r\n12:00:00:001 [ 1234] | INFO  | Loading add-on from 'C:\\\\g\\\\Lumenwick.addon' ...\r\n12:00:00:002 [ 1234] | INFO  | Registered add-on \"Lumenwick Sky\" v0.0.0.1 using ReShade API version 10.\r\n12:00:00:003 [ 1234] | ERROR | Failed to compile 'LumenwickMonitor.fx':\r\nLumenwickMonitor.fx(1, 2): error X3000: syntax error\r\n" > "$build/log-corpus/seed-log"
run_target reshade_log_fuzz log-corpus -max_len=65536
$cxx $flags -Itools/probe fuzz/reshade_ini_fuzz.cpp tools/probe/install/reshade_ini.cpp -o "$build/reshade_ini_fuzz"
mkdir -p "$build/ini-corpus"
printf '\357\273\277[ADDON]\r\nDisabledAddons=a,,b,Lumenwick Sky@Lumenwick.addon\r\n; c\r\n[GENERAL]\r\nEffectSearchPaths=.\\reshade-shaders\\Shaders\\**\r\n' > "$build/ini-corpus/seed-ini"
printf '\377\376[\000A\000D\000D\000O\000N\000]\000\r\000\n\000D\000i\000s\000a\000b\000l\000e\000d\000A\000d\000d\000o\000n\000s\000=\000L\000u\000m\000e\000n\000w\000i\000c\000k\000 \000S\000k\000y\000\r\000\n\000' > "$build/ini-corpus/seed-ini-utf16"
run_target reshade_ini_fuzz ini-corpus -max_len=65536
