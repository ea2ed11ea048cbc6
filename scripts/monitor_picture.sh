#!/bin/sh
# The monitor's picture in docs/players.md: sessions/monitor.session rendered by
# scripts/monitor.sh at three moments (second 10: warming up; 75: live; 215: given up),
# each panel cut out, enlarged three times without smoothing and labelled, side by side.
#   sh scripts/monitor_picture.sh               makes it again into docs/monitor/ (commit it)
#   sh scripts/monitor_picture.sh --check DIR   makes it in DIR and compares it with the
#                                               committed one pixel by pixel: exit 1 when they differ
# scripts/readme_sheet.sh runs it, so that the test preview.readme keeps it current.
set -e
caller=$PWD
cd "$(dirname "$0")/.."
picture=docs/monitor/LumenwickMonitor-moments.png
check=
if [ "${1:-}" = --check ]; then
  check=1
  [ $# -eq 2 ] || { echo "usage: sh scripts/monitor_picture.sh [--check DIR]" >&2; exit 2; }
  case $2 in /*) out=$2 ;; *) out=$caller/$2 ;; esac
else
  [ $# -eq 0 ] || { echo "usage: sh scripts/monitor_picture.sh [--check DIR]" >&2; exit 2; }
  out=$PWD/build/monitor/picture
fi
mkdir -p "$out"
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
set --
for moment in "10:warming up (10 s)" "75:live (75 s)" "215:given up (215 s)"; do
  second=${moment%%:*}
  sh scripts/monitor.sh sessions/monitor.session "$second" "$out/monitor-$second.png" >"$out/monitor-$second.log" 2>&1 ||
    { cat "$out/monitor-$second.log" >&2; exit 1; }
  # The panel alone (70 by 29 dots of 2 pixels from (8, 8)): the frame around it is vkcube's,
  # whose cube turns with the clock.
  set -- "$@" \( "PNG:$out/monitor-$second.png" -crop 140x58+8+8 +repage -scale 300% -bordercolor '#404040' -border 12 -background '#202020' \
    -fill '#e0e0e0' -font "$font" -pointsize 16 -gravity north -splice 0x26 -annotate +0+4 "${moment#*:}" \)
done
made=$out/$(basename "$picture")
convert -respect-parentheses "$@" -background '#202020' -gravity east -splice 12x0 +append -crop +12+0 +repage -define png:exclude-chunk=date,time "PNG:$made"
if [ -z "$check" ]; then
  mkdir -p "$(dirname "$picture")"
  cp "$made" "$picture"
  echo "made $picture"
  exit 0
fi
differing=$(compare -metric AE "$made" "$picture" null: 2>&1) || true
if [ "$differing" != 0 ]; then
  echo "$picture is not what scripts/monitor_picture.sh makes now ($differing pixels differ, or: $made)" >&2
  echo "make it again with: sh scripts/monitor_picture.sh" >&2
  exit 1
fi
echo "$picture: as scripts/monitor_picture.sh makes it"
