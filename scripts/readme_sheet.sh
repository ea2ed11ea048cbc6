#!/bin/sh
# The contact sheet docs/effect-authors.md shows: the weather tint sample over the default session,
# every 10 seconds, made by scripts/preview.sh.
#   sh scripts/readme_sheet.sh               makes it again into docs/preview/ (commit it)
#   sh scripts/readme_sheet.sh --check DIR   makes it in DIR and compares it with the committed
#                                            one pixel by pixel: exit 1 when they differ
# The test preview.readme runs the check: after a change to the sample, the test card, the
# labels or the add-on's values, make the sheet again. It makes or checks the monitor's picture
# in docs/players.md too (scripts/monitor_picture.sh).
set -e
caller=$PWD
cd "$(dirname "$0")/.."
sample=shaders/Samples/LumenwickWeatherTint.fx
sheet=docs/preview/LumenwickWeatherTint-sheet.png
if [ "${1:-}" = --check ]; then
  [ $# -eq 2 ] || { echo "usage: sh scripts/readme_sheet.sh [--check DIR]" >&2; exit 2; }
  case $2 in /*) out=$2 ;; *) out=$caller/$2 ;; esac
else
  [ $# -eq 0 ] || { echo "usage: sh scripts/readme_sheet.sh [--check DIR]" >&2; exit 2; }
  out=$PWD/build/preview/readme
fi
sh scripts/preview.sh "$sample" --every 10 --out "$out"
# The monitor's picture in docs/players.md, made or checked alike.
if [ "${1:-}" = --check ]; then sh scripts/monitor_picture.sh --check "$out/monitor"; else sh scripts/monitor_picture.sh; fi
made=$out/$(basename "$sheet")
if [ "${1:-}" != --check ]; then
  mkdir -p "$(dirname "$sheet")"
  cp "$made" "$sheet"
  echo "made $sheet"
  exit 0
fi
differing=$(compare -metric AE "$made" "$sheet" null: 2>&1) || true
if [ "$differing" != 0 ]; then
  echo "$sheet is not what scripts/readme_sheet.sh makes now ($differing pixels differ, or: $made)" >&2
  echo "make it again with: sh scripts/readme_sheet.sh" >&2
  exit 1
fi
echo "$sheet: as scripts/readme_sheet.sh makes it"
