#!/bin/sh
# Renders an effect of your own, without the game, at moments of a simulated session or of
# a recorded trace: the session simulator (the real add-on under Wine) writes the uniforms
# of each moment as the header's LUMENWICK_INIT_* defines, and the effect checks' headless
# renderer (tests/shaders/render.sh: vkBasalt on lavapipe) runs the effect with them over a
# picture that stands in for the game's frame.
#   sh scripts/preview.sh EFFECT.fx [--session FILE | --trace FILE.csv] [--at SECOND]... [--every N]
#                         [--image PICTURE] [--monitor] [--out DIR]
# Paths are taken from the folder the script is called from. The effect's own folder and
# shaders/ are on the include path. Default: sessions/default.session, --every 10 when no
# --at is given, a test card, DIR build/preview/NAME (NAME: the effect's file name without
# .fx). Writes into DIR: NAME-SSS.png for each moment (SSS: the second, three digits),
# NAME-sheet.png (all moments, labelled with their values; the labels also in
# NAME-sheet.txt) and NAME.gif. Exit 2 for a bad argument, session, trace, picture or an
# effect that does not compile (the compiler's message with the file and line); an
# effect that compiles with a warning renders, and the warning is shown.
# LUMENWICK_BUILD_DIR: another build tree of the windows preset; LUMENWICK_PREBUILT=1: that
# tree is taken as built (the tests run the script so).
set -eu
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  echo "usage: sh scripts/preview.sh EFFECT.fx [--session FILE | --trace FILE.csv] [--at SECOND]... [--every N]" >&2
  echo "                             [--image PICTURE] [--monitor] [--out DIR]" >&2
  exit 2
}
refuse() {
  echo "preview: $*" >&2
  exit 2
}
fromCaller() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$caller/$1" ;; esac; }
wholeNumber() { case $1 in '' | *[!0-9]*) return 1 ;; esac; }
withoutZeros() { printf '%s\n' "$1" | sed 's/^0*\([0-9]\)/\1/'; }

effect="" session="" trace="" image="" out="" every="" monitor=0 defines="" given="" effectArg="" imageArg=""
while [ $# -gt 0 ]; do
  case $1 in
    --session | --trace | --at | --every | --image | --out) [ $# -ge 2 ] || usage ;;
  esac
  case $1 in
    --session) session=$(fromCaller "$2") given=$2; shift 2 ;;
    --trace) trace=$(fromCaller "$2") given=$2; shift 2 ;;
    --at)
      wholeNumber "$2" || refuse "--at takes a second (a whole number), got '$2'"
      # Decimal as written (a leading zero is no octal here), each moment once.
      second=$(withoutZeros "$2")
      [ ${#second} -le 9 ] || refuse "--at takes a second (a whole number), got '$2'"
      case " $defines " in *" $second "*) ;; *) defines="$defines $second" ;; esac
      shift 2 ;;
    --every)
      wholeNumber "$2" && [ "$2" -ge 1 ] || refuse "--every takes a step in seconds (a whole number from 1), got '$2'"
      every=$2
      shift 2 ;;
    --image) image=$(fromCaller "$2") imageArg=$2; shift 2 ;;
    --out) out=$(fromCaller "$2"); shift 2 ;;
    --monitor) monitor=1; shift ;;
    -*) usage ;;
    *) [ -z "$effect" ] || usage; effect=$(fromCaller "$1") effectArg=$1; shift ;;
  esac
done
[ -n "$effect" ] || usage
[ -z "$session" ] || [ -z "$trace" ] || refuse "--session and --trace exclude each other"
[ -n "$defines$every" ] || every=10
case $effect in *.fx) ;; *) refuse "$effectArg: expected an effect file (.fx)" ;; esac
[ -f "$effect" ] && [ -r "$effect" ] || refuse "$effectArg: cannot read the file"
# The effect is included by its path: a quote or a line break would end the directive.
case $effect in *'"'* | *'
'*) refuse "$effectArg: the path holds a quote or a line break, which an #include cannot name" ;; esac
[ -z "$image" ] || [ -r "$image" ] || refuse "$imageArg: cannot read the file"
[ -z "$given" ] || [ -r "${session:-$trace}" ] || refuse "$given: cannot read the file"
name=$(basename "$effect" .fx)
out=${out:-$root/build/preview/$name}
size=480x270

# The pictures go only through ImageMagick's PNG and JPEG readers, told which one, from a
# copy with a name of ours: neither a name nor content can call on another of its coders.
pictureKind=""
if [ -n "$image" ]; then
  magic=$(od -An -tx1 -N8 "$image" | tr -d ' \n')
  case $magic in
    89504e470d0a1a0a*) pictureKind=png ;;
    ffd8ff*) pictureKind=jpeg ;;
    *) refuse "$imageArg: not a PNG or JPEG picture" ;;
  esac
fi

build=${LUMENWICK_BUILD_DIR:-build/windows}  # another build tree of the windows preset, if set
case $build in /*) ;; *) build=$root/$build ;; esac
# Scratch files beside the build, one folder per output folder. The renderer's
# configuration cannot hold a path with white space in it.
work=$build/preview/$(printf '%s' "$out" | cksum | cut -d ' ' -f 1)
case $work in
  *[[:space:]]*) work=$(mktemp -d "${TMPDIR:-/tmp}/lumenwick-preview.XXXXXX"); trap 'rm -rf "$work"' EXIT ;;
esac
sh scripts/build_simulator.sh "$build" "$root/build/preview-build.log"
for tool in montage convert compare; do
  command -v "$tool" >/dev/null 2>&1 || { echo "preview: $tool is missing (sh scripts/deps.sh installs it)" >&2; exit 1; }
done
rm -rf "$work/moments" "$work/fx" "$work/frames"
mkdir -p "$work/moments" "$work/fx" "$work/include"

# The moments' values, from the simulator: exit 2 with its message for a session or a
# trace that does not parse or a second past the end.
set --
for second in $defines; do
  set -- "$@" --defines "$second" "$work/moments/$(printf '%03d' "$second").fxh"
done
[ -z "$every" ] || set -- "$@" --defines-every "$every" "$work/moments/"
# It runs in the caller's folder with the path as given, which its messages then name.
rundir=$caller
if [ -n "$trace" ]; then
  set -- --trace "$given" "$@"
elif [ -n "$session" ]; then
  set -- "$given" --quiet --out "$work/session" "$@"
else
  rundir=$root
  set -- sessions/default.session --quiet --out "$work/session" "$@"
fi
# Through a pipe, as in session.sh: Wine then writes straight to it.
status=$work/status
rm -f "$status"
{ rc=0; cd "$rundir" && "$build/wine-run" "$build/sim/lumenwick_session.exe" "$@" || rc=$?; echo "$rc" >"$status"; } 2>&1 | cat
code=$(cat "$status")
[ "$code" = 0 ] || exit "$code"

# What the effect draws over, then the effect, then the monitor: one chain per moment.
cp shaders/*.fx shaders/*.fxh "$work/include/"
if [ -n "$image" ]; then
  cp "$image" "$work/picture.in"
  if ! convert "$pictureKind:$work/picture.in" -resize "$size^" -gravity center -extent "$size" +repage -depth 8 \
       -define png:exclude-chunk=date,time "PNG24:$work/include/picture.png" 2>"$work/picture.log"; then
    refuse "$imageArg: not a picture ImageMagick can read ($(sed -n '1s/^convert[^:]*: \([^`]*\).*/\1/p' "$work/picture.log" | sed 's/ *$//'))"
  fi
else
  # A test card: colour bars, a hue sweep, a smooth and a stepped grey ramp.
  convert \( -size 60x120 xc:'#c0c0c0' xc:'#c0c000' xc:'#00c0c0' xc:'#00c000' xc:'#c000c0' xc:'#c00000' \
             xc:'#0000c0' xc:'#101010' +append \) \
          \( -size 80x96 gradient:'#ff0000-#ffff00' gradient:'#ffff00-#00ff00' gradient:'#00ff00-#00ffff' \
             gradient:'#00ffff-#0000ff' gradient:'#0000ff-#ff00ff' -rotate -90 +append \) \
          \( -size 35x480 gradient:black-white -rotate -90 \) \
          \( -size 35x480 gradient:black-white -rotate -90 -posterize 11 \) \
          -append +repage -depth 8 -define png:exclude-chunk=date,time "PNG24:$work/include/picture.png"
fi
width=${size%x*} height=${size#*x}
cat >"$work/fx/picture.fx" <<EOF
// The game's frame for the preview: the picture, drawn over the whole back buffer.
texture2D LumenwickPreviewPictureTex < source = "picture.png"; > { Width = $width; Height = $height; Format = RGBA8; };
sampler2D LumenwickPreviewPicture { Texture = LumenwickPreviewPictureTex; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; };
void LumenwickPreviewVS(in uint id : SV_VertexID, out float4 position : SV_Position, out float2 texcoord : TEXCOORD)
{
    texcoord.x = (id == 2) ? 2.0 : 0.0;
    texcoord.y = (id == 1) ? 2.0 : 0.0;
    position = float4(texcoord * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
float4 LumenwickPreviewPS(float4 position : SV_Position, float2 texcoord : TEXCOORD) : SV_Target
{
    return float4(tex2D(LumenwickPreviewPicture, texcoord).rgb, 1.0);
}
technique LumenwickPreviewPicture { pass { VertexShader = LumenwickPreviewVS; PixelShader = LumenwickPreviewPS; } }
EOF
chains=""
for second in $(ls "$work/moments" | sed -n 's/^\([0-9]*\)\.fxh$/\1/p' | sort -n); do
  moment=$work/moments/$second.fxh
  # The monitor's lights follow the host's time since start; here that is the moment's second.
  head="#define LUMENWICK_TIMER_MS $(($(withoutZeros "$second") * 1000))
#include \"$moment\""
  printf '%s\n#include "%s"\n' "$head" "$effect" >"$work/fx/$second.fx"
  printf '%s\n%s\n' "$work/fx/picture.fx" "$work/fx/$second.fx" >"$work/fx/$second.chain"
  if [ "$monitor" = 1 ]; then
    printf '%s\n#include "LumenwickMonitor.fx"\n' "$head" >"$work/fx/monitor-$second.fx"
    printf '%s\n' "$work/fx/monitor-$second.fx" >>"$work/fx/$second.chain"
  fi
  chains="$chains $second"
done
[ -n "$chains" ] || refuse "no moment to render"

# The first moment alone, which shows whether the effect compiles; then the others.
render() {
  sh tests/shaders/render.sh --size "$size" --include "$work/include" "$work/frames" "$@" >>"$work/render.txt" 2>&1 || true
}
: >"$work/render.txt"
set --
for second in $chains; do set -- "$@" "$work/fx/$second.chain"; done
render "$1"
# The compiler's messages, once each (the chain's own effects compile cleanly).
grep -h '^vkBasalt err:' "$work"/frames/*.log 2>/dev/null | sed 's/^vkBasalt err: *//' |
  grep -v -e '^failed to load shader file' -e '^Does the filepath exist' | awk '!seen[$0]++' >"$work/compiler.txt" || true
if grep -q -e ': error' -e 'preprocessor error' "$work/compiler.txt"; then
  echo "preview: $effectArg does not compile:" >&2
  cat "$work/compiler.txt" >&2
  exit 2
fi
if [ -s "$work/compiler.txt" ]; then
  echo "preview: $effectArg compiles with warnings:" >&2
  cat "$work/compiler.txt" >&2
fi
shift
[ $# -eq 0 ] || render "$@"
for second in $chains; do
  if [ ! -f "$work/frames/$second.png" ]; then
    cat "$work/render.txt" >&2
    echo "preview: no frame was drawn for second $second" >&2
    exit 1
  fi
done

# One label per moment, from the values it was rendered with.
label() {
  awk '
    function values(line,  list) {
      sub(/^#define LUMENWICK_INIT_[A-Za-z]+ float4\(/, "", line); sub(/\)[^)]*$/, "", line)
      gsub(/\(0\.0 \/ 0\.0\)/, "nan", line); gsub(/\(1\.0 \/ 0\.0\)/, "inf", line); gsub(/\(-1\.0 \/ 0\.0\)/, "-inf", line)
      split(line, list, ", "); return list[1] " " list[2] " " list[3] " " list[4]
    }
    /^#define LUMENWICK_INIT_qWeather / { split(values($0), q, " ") }
    /^#define LUMENWICK_INIT_Rain / { split(values($0), r, " ") }
    /^#define LUMENWICK_INIT_ExteriorInterior / { split(values($0), e, " ") }
    END {
      printf "%d s  weather %g to %g  transition %.3f\nrain %.4f  interior %g  proximity %.3f\n",
             second, q[1], q[2], q[3], r[1], e[1], q[4]
    }' second="$(withoutZeros "$1")" "$work/moments/$1.fxh"
}
labelLine() { label "$1" | paste -s -d ' ' | sed 's/  */ /g'; }
# ImageMagick reads and writes only files of ours here: it would take brackets, wildcards
# or a "format:" start in a name of the caller's for instructions.
set --
: >"$work/sheet.txt"
for second in $chains; do
  text=$(label "$second")
  labelLine "$second" >>"$work/sheet.txt"
  # ImageMagick expands % and a leading @ in label text: these labels hold neither.
  set -- "$@" -label "$text" "PNG:$work/frames/$second.png"
done
count=$(printf '%s\n' $chains | wc -l)
columns=$((count < 4 ? count : 4))
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
source=$(basename "${trace:-${session:-sessions/default.session}}")
montage -font "$font" -pointsize 12 -background '#202020' -fill '#e0e0e0' "$@" -tile "${columns}x" -geometry +6+6 \
  -title "Preview of $(printf '%s over %s' "$name" "$source" | sed 's/%/%%/g')" -define png:exclude-chunk=date,time \
  "PNG:$work/sheet.png"
set --
for second in $chains; do
  set -- "$@" \( "PNG:$work/frames/$second.png" -background '#202020' -fill '#e0e0e0' -font "$font" -pointsize 12 \
    -gravity south -splice 0x20 -annotate +0+3 "$(labelLine "$second")" \)
done
convert -delay 70 -loop 0 "$@" -layers Optimize "GIF:$work/animation.gif"

mkdir -p "$out"
rm -f "$out/$name"-[0-9][0-9][0-9].png "$out/$name"-[0-9][0-9][0-9][0-9].png
for second in $chains; do cp "$work/frames/$second.png" "$out/$name-$second.png"; done
cp "$work/sheet.png" "$out/$name-sheet.png"
cp "$work/sheet.txt" "$out/$name-sheet.txt"
cp "$work/animation.gif" "$out/$name.gif"
[ "$count" = 1 ] && moments="1 moment" || moments="$count moments"
echo "preview of $name: $moments (second$(for second in $chains; do printf ' %s' "$(withoutZeros "$second")"; done)) in $out"
