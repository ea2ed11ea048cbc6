#!/bin/sh
# The contact sheets docs/effect-authors.md shows, made by scripts/preview.sh over the default
# session: the weather tint sample every 10 seconds, and the height fog sample (the world-space
# one) over the preview's scene at six moments.
#   sh scripts/readme_sheet.sh               makes them again into docs/preview/ (commit them)
#   sh scripts/readme_sheet.sh --check DIR   makes them in DIR and compares them with the committed
#                                            ones pixel by pixel: exit 1 when one differs
# The test preview.readme runs the check: after a change to a sample, the scene, the test
# card, the labels or the add-on's values, make the sheets again.
set -e
caller=$PWD
cd "$(dirname "$0")/.."
mode=${1:-}
if [ "$mode" = --check ]; then
  [ $# -eq 2 ] || { echo "usage: sh scripts/readme_sheet.sh [--check DIR]" >&2; exit 2; }
  case $2 in /*) out=$2 ;; *) out=$caller/$2 ;; esac
else
  [ $# -eq 0 ] || { echo "usage: sh scripts/readme_sheet.sh [--check DIR]" >&2; exit 2; }
  out=$PWD/build/preview/readme
fi
failed=0
sheet() {  # sheet SAMPLE DIR PREVIEW_ARGS...: one sample's sheet, made and committed or compared
  sample=shaders/Samples/$1.fx
  sheet=docs/preview/$1-sheet.png
  dir=$2
  shift 2
  sh scripts/preview.sh "$sample" "$@" --out "$dir"
  made=$dir/$(basename "$sheet")
  if [ "$mode" != --check ]; then
    mkdir -p "$(dirname "$sheet")"
    cp "$made" "$sheet"
    echo "made $sheet"
    return
  fi
  differing=$(compare -metric AE "$made" "$sheet" null: 2>&1) || true
  if [ "$differing" != 0 ]; then
    echo "$sheet is not what scripts/readme_sheet.sh makes now ($differing pixels differ, or: $made)" >&2
    echo "make it again with: sh scripts/readme_sheet.sh" >&2
    failed=1
    return
  fi
  echo "$sheet: as scripts/readme_sheet.sh makes it"
}
sheet LumenwickWeatherTint "$out" --every 10
sheet LumenwickHeightFog "$out/fog" --at 30 --at 45 --at 80 --at 100 --at 121 --at 125
exit $failed
