#!/bin/sh
# Renders effects with the vkBasalt layer, headless: an Xvfb server, vkcube on
# Mesa's software Vulkan driver (lavapipe), one vkcube run per effect, each effect
# alone and enabled from the first frame. The window is read back once it shows a
# non-black frame.
#   sh tests/shaders/render.sh [--size WxH] [--include DIR] [--series COUNT SECONDS] OUTDIR EFFECT.fx...
# For each EFFECT writes OUTDIR/NAME.png and OUTDIR/NAME.ppm (the window's pixels)
# and OUTDIR/NAME.log (the layer's log). Fails (exit 1), after rendering all of them,
# when the compiler reports anything for an effect: its errors and its warnings both
# come as "vkBasalt err:" lines, printed on stderr with the effect's name.
# An EFFECT named NAME.chain is a text file of absolute effect paths, one a line, run one
# after the other on the same frame (the layer runs only the first technique of a file).
# --series COUNT SECONDS, for an effect that changes from frame to frame (state kept in
# a render target): the window is also read back COUNT more times, SECONDS apart, after
# that first frame, into OUTDIR/NAME-1.ppm to NAME-COUNT.ppm (and .png).
set -u
size=400x300
include=""
series=0
interval=0
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --include) include=$2; shift 2 ;;
    --series) [ $# -ge 3 ] || break; series=$2; interval=$3; shift 3 ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { echo "usage: render.sh [--size WxH] [--include DIR] [--series COUNT SECONDS] OUTDIR EFFECT.fx..." >&2; exit 2; }
case "$series:$interval" in
  :* | *[!0-9]*:* | *: | *:*[!0-9.]* | *:*.*.*) echo "render.sh: --series takes a count and seconds, not '$series' '$interval'" >&2; exit 2 ;;
esac
out=$1
shift
mkdir -p "$out"
out=$(cd "$out" && pwd)
icd=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
for tool in Xvfb vkcube xwd xwininfo convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "render.sh: $tool is missing (sh scripts/deps.sh installs it)" >&2; exit 1; }
done
[ -f "$icd" ] || { echo "render.sh: no lavapipe driver at $icd" >&2; exit 1; }
[ -f /usr/share/vulkan/implicit_layer.d/vkBasalt.json ] || { echo "render.sh: the vkBasalt layer is not installed" >&2; exit 1; }
width=${size%x*}
height=${size#*x}

work=$(mktemp -d "${TMPDIR:-/tmp}/lumenwick-render.XXXXXX")
xvfb=""
cube=""
stop() {
  [ -n "$cube" ] && kill "$cube" 2>/dev/null && wait "$cube" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

# The screen leaves room for the window, which the server places at (100, 100).
. "$(dirname "$0")/../../scripts/xvfb.sh"
startXvfb render.sh "$((width + 200))x$((height + 200))x24" "$work"

failed=0
for effect in "$@"; do
  dir=$(cd "$(dirname "$effect")" && pwd)
  case $effect in
    *.chain)
      name=$(basename "$effect" .chain)
      names=$(awk 'NF { n++; printf "%sstep%d", (n > 1 ? ":" : ""), n }' "$effect")
      effects=$(awk 'NF { n++; printf "step%d = %s\n", n, $0 }' "$effect") ;;
    *)
      name=$(basename "$effect" .fx)
      names=$name
      effects="$name = $dir/$(basename "$effect")" ;;
  esac
  log="$out/$name.log"
  rm -f "$out/$name.png" "$out/$name.ppm" "$log"
  i=1
  while [ $i -le "$series" ]; do
    rm -f "$out/$name-$i.png" "$out/$name-$i.ppm"
    i=$((i + 1))
  done
  cat >"$work/vkBasalt.conf" <<CONF
effects = $names
$effects
reshadeIncludePath = ${include:-$dir}
reshadeTexturePath = ${include:-$dir}
enableOnLaunch = True
CONF
  DISPLAY=$display ENABLE_VKBASALT=1 VKBASALT_CONFIG_FILE="$work/vkBasalt.conf" VKBASALT_LOG_FILE="$log" \
    VK_ICD_FILENAMES=$icd MESA_SHADER_CACHE_DISABLE=true \
    timeout 30 vkcube --width "$width" --height "$height" >"$work/vkcube.out" 2>&1 &
  cube=$!
  shot=""
  tries=0
  while [ $tries -lt 300 ] && kill -0 "$cube" 2>/dev/null; do
    tries=$((tries + 1))
    window=$(xwininfo -display "$display" -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | head -n 1)
    if [ -n "$window" ] && xwd -display "$display" -id "$window" -silent >"$work/shot.xwd" 2>/dev/null &&
       [ "$(convert "$work/shot.xwd" -format '%[max]' info: 2>/dev/null)" != 0 ]; then
      shot="$work/shot.xwd"
      break
    fi
    sleep 0.02
  done
  taken=0
  while [ -n "$shot" ] && [ $taken -lt "$series" ]; do
    sleep "$interval"
    xwd -display "$display" -id "$window" -silent >"$work/shot-$((taken + 1)).xwd" 2>/dev/null || break
    taken=$((taken + 1))
  done
  kill "$cube" 2>/dev/null
  wait "$cube" 2>/dev/null
  cube=""
  cat "$work/vkcube.out" >>"$log"
  reported=0
  if grep -q 'vkBasalt err' "$log"; then
    echo "$name: the effect compiler reported:" >&2
    grep 'vkBasalt err' "$log" >&2
    reported=1
    failed=1
  fi
  if [ -z "$shot" ]; then
    echo "$name: no frame was shown (log: $log)" >&2
    [ $reported = 1 ] || tail -n 20 "$log" >&2
    failed=1
    continue
  fi
  convert "$work/shot.xwd" -write "$out/$name.ppm" "$out/$name.png"
  i=1
  while [ $i -le $taken ]; do
    convert "$work/shot-$i.xwd" -write "$out/$name-$i.ppm" "$out/$name-$i.png" 2>/dev/null ||
      { echo "$name: frame $i of the series was not read back" >&2; failed=1; }
    i=$((i + 1))
  done
  if [ $taken -lt "$series" ]; then
    echo "$name: the window closed after $taken of $series frames of the series" >&2
    failed=1
  fi
done
exit $failed
