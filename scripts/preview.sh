#!/bin/sh
# Renders an effect of your own, without the game, at moments of a simulated session or of
# a recorded trace: the session simulator (the real add-on under Wine) writes the uniforms
# of each moment as the header's LUMENWICK_INIT_* defines, and the preview's scene program
# (tools/preview/, Vulkan on Mesa's lavapipe under Xvfb) draws a small world through that
# moment's camera, with depth, while the vkBasalt layer runs the effect on it.
#   sh scripts/preview.sh EFFECT.fx [--session FILE | --trace FILE.csv] [--at SECOND]... [--every N]
#                         [--image PICTURE] [--flat | --depth FILE.png] [--shaders DIR]
#                         [-D NAME[=VALUE]]... [--set UNIFORM=VALUE[,VALUE...]]...
#                         [--technique NAME]... [--all-techniques] [--size WxH] [--frames N]
#                         [--monitor] [--out DIR]
# Paths are taken from the folder the script is called from. Default: sessions/default.session,
# --every 10 when no --at is given, the scene's colour, 480x270, 1 frame, the file's first
# technique, DIR build/preview/NAME (NAME: the effect's file name without .fx). Writes into
# DIR: NAME-SSS.png for each moment (SSS: the second, three digits), NAME-depth-SSS.png (the
# depth the effect saw, 16 bits), NAME-sheet.png (all moments, labelled with their values;
# the labels also in NAME-sheet.txt) and NAME.gif. Includes are found as the host finds them:
# beside the effect, in each folder above it up to its Shaders (or reshade-shaders) folder and
# all below that, in --shaders DIR (a reshade-shaders folder) and in shaders/; textures beside
# the effect and in the matching Textures folders. docs/effect-authors.md says more. Exit 2
# for a bad argument, session, trace, picture, a texture not found or an effect that does not
# compile (the compiler's message with the file and line); an effect that compiles with a
# warning renders, and the warning is shown.
# LUMENWICK_BUILD_DIR: another build tree of the windows preset; LUMENWICK_PREBUILT=1: that
# tree is taken as built (the tests run the script so).
set -eu
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  echo "usage: sh scripts/preview.sh EFFECT.fx [--session FILE | --trace FILE.csv] [--at SECOND]... [--every N]" >&2
  echo "                             [--image PICTURE] [--flat | --depth FILE.png] [--shaders DIR]" >&2
  echo "                             [-D NAME[=VALUE]]... [--set UNIFORM=VALUE[,VALUE...]]..." >&2
  echo "                             [--technique NAME]... [--all-techniques] [--size WxH] [--frames N]" >&2
  echo "                             [--monitor] [--out DIR]" >&2
  exit 2
}
refuse() {
  echo "preview: $*" >&2
  exit 2
}
fromCaller() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$caller/$1" ;; esac; }
wholeNumber() { case $1 in '' | *[!0-9]*) return 1 ;; esac; }
withoutZeros() { printf '%s\n' "$1" | sed 's/^0*\([0-9]\)/\1/'; }
nl='
'

effect="" session="" trace="" image="" out="" every="" monitor=0 defines="" given="" effectArg="" imageArg=""
size=480x270 frames=1 flat=0 depthFile="" depthArg="" shadersDir="" allTechniques=0
# One per line: the -D definitions, the --set values, the --technique names.
definitions="" sets="" techniques=""
while [ $# -gt 0 ]; do
  case $1 in
    --session | --trace | --at | --every | --image | --out | --depth | --shaders | -D | --set | --technique | --size | --frames)
      [ $# -ge 2 ] || usage ;;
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
    --depth) depthFile=$(fromCaller "$2") depthArg=$2; shift 2 ;;
    --flat) flat=1; shift ;;
    --shaders) shadersDir=$(fromCaller "$2"); [ -d "$shadersDir" ] || refuse "--shaders $2: not a folder"; shift 2 ;;
    -D)
      printf '%s\n' "$2" | grep -Eq '^[A-Za-z_][A-Za-z0-9_]*(=.*)?$' || refuse "-D takes NAME[=VALUE], got '$2'"
      case $2 in *"$nl"*) refuse "-D takes NAME[=VALUE] on one line" ;; esac
      definitions="$definitions$2$nl"; shift 2 ;;
    --set)
      case $2 in *"$nl"*) refuse "--set takes UNIFORM=VALUE[,VALUE...] on one line" ;; esac
      sets="$sets$2$nl"; shift 2 ;;
    --technique)
      printf '%s\n' "$2" | grep -Eq '^[A-Za-z_][A-Za-z0-9_]*$' || refuse "--technique takes a technique's name, got '$2'"
      techniques="$techniques$2$nl"; shift 2 ;;
    --all-techniques) allTechniques=1; shift ;;
    --size)
      printf '%s\n' "$2" | grep -Eq '^[1-9][0-9]{0,3}x[1-9][0-9]{0,3}$' || refuse "--size takes WxH (1 to 4096 each), got '$2'"
      [ "${2%x*}" -le 4096 ] && [ "${2#*x}" -le 4096 ] || refuse "--size takes WxH (1 to 4096 each), got '$2'"
      size=$2; shift 2 ;;
    --frames)
      wholeNumber "$2" && [ ${#2} -le 5 ] && [ "$2" -ge 1 ] && [ "$2" -le 10000 ] ||
        refuse "--frames takes a count of frames (1 to 10000), got '$2'"
      frames=$(withoutZeros "$2"); shift 2 ;;
    --out) out=$(fromCaller "$2"); shift 2 ;;
    --monitor) monitor=1; shift ;;
    -*) usage ;;
    *) [ -z "$effect" ] || usage; effect=$(fromCaller "$1") effectArg=$1; shift ;;
  esac
done
[ -n "$effect" ] || usage
[ -z "$session" ] || [ -z "$trace" ] || refuse "--session and --trace exclude each other"
[ "$flat" = 0 ] || [ -z "$depthFile" ] || refuse "--flat and --depth exclude each other"
[ -z "$techniques" ] || [ "$allTechniques" = 0 ] || refuse "--technique and --all-techniques exclude each other"
[ -n "$defines$every" ] || every=10
case $effect in *.fx) ;; *) refuse "$effectArg: expected an effect file (.fx)" ;; esac
[ -f "$effect" ] && [ -r "$effect" ] || refuse "$effectArg: cannot read the file"
[ -z "$image" ] || [ -r "$image" ] || refuse "$imageArg: cannot read the file"
[ -z "$depthFile" ] || [ -r "$depthFile" ] || refuse "$depthArg: cannot read the file"
[ -z "$given" ] || [ -r "${session:-$trace}" ] || refuse "$given: cannot read the file"
name=$(basename "$effect" .fx)
out=${out:-$root/build/preview/$name}
width=${size%x*} height=${size#*x}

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
if [ -n "$depthFile" ]; then
  magic=$(od -An -tx1 -N8 "$depthFile" | tr -d ' \n')
  [ "$magic" = 89504e470d0a1a0a ] || refuse "$depthArg: --depth takes a 16-bit PNG, and this is no PNG"
fi

build=${LUMENWICK_BUILD_DIR:-build/windows}  # another build tree of the windows preset, if set
case $build in /*) ;; *) build=$root/$build ;; esac
# Scratch files beside the build, one folder per output folder. The layer's configuration
# cannot hold a path with white space in it.
work=$build/preview/$(printf '%s' "$out" | cksum | cut -d ' ' -f 1)
case $work in
  *[[:space:]]*) work=$(mktemp -d "${TMPDIR:-/tmp}/lumenwick-preview.XXXXXX"); trap 'rm -rf "$work"' EXIT ;;
esac
sh scripts/build_simulator.sh "$build" "$root/build/preview-build.log"
tools=$build/preview-tools
sh scripts/build_preview_tools.sh "$tools"
for tool in montage convert compare identify Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || { echo "preview: $tool is missing (sh scripts/deps.sh installs it)" >&2; exit 1; }
done
icd=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
[ -f "$icd" ] || { echo "preview: no lavapipe driver at $icd (sh scripts/deps.sh installs it)" >&2; exit 1; }
[ -f /usr/share/vulkan/implicit_layer.d/vkBasalt.json ] ||
  { echo "preview: the vkBasalt layer is not installed (sh scripts/deps.sh installs it)" >&2; exit 1; }
rm -rf "$work/moments" "$work/fx" "$work/frames" "$work/include" "$work/textures"
mkdir -p "$work/moments" "$work/fx" "$work/frames" "$work/include" "$work/textures"

# Where the host looks. Includes: the effect's folder, each folder above it up to the first
# named Shaders or reshade-shaders and everything below that, --shaders DIR (its Shaders
# folder, when it has one) and everything below it, then this project's shaders/. Textures:
# the effect's folder, the Textures folder beside that Shaders folder and --shaders DIR's
# Textures, each with everything below it. "ROOT:" below means ROOT with its subfolders.
effectDir=$(cd "$(dirname "$effect")" && pwd)
includeRoots="$effectDir$nl" textureRoots="$effectDir$nl"
dir=$effectDir top=""
while :; do
  case $(basename "$dir") in
    [Ss]haders | reshade-shaders) top=$dir; break ;;
  esac
  [ "$dir" != / ] || break
  dir=$(dirname "$dir")
  [ "$dir" = / ] || includeRoots="$includeRoots$dir$nl"
done
if [ -n "$top" ]; then
  includeRoots="$includeRoots$top:$nl"
  case $(basename "$top") in
    reshade-shaders) [ ! -d "$top/Textures" ] || textureRoots="$textureRoots$top/Textures:$nl" ;;
    *) [ ! -d "$(dirname "$top")/Textures" ] || textureRoots="$textureRoots$(dirname "$top")/Textures:$nl" ;;
  esac
else
  # No Shaders folder above it: the effect's folder alone, as given.
  includeRoots="$effectDir$nl"
fi
if [ -n "$shadersDir" ]; then
  shadersDir=$(cd "$shadersDir" && pwd)
  if [ -d "$shadersDir/Shaders" ]; then
    includeRoots="$includeRoots$shadersDir/Shaders:$nl"
    [ ! -d "$shadersDir/Textures" ] || textureRoots="$textureRoots$shadersDir/Textures:$nl"
  else
    includeRoots="$includeRoots$shadersDir:$nl"
    [ ! -d "$(dirname "$shadersDir")/Textures" ] || textureRoots="$textureRoots$(dirname "$shadersDir")/Textures:$nl"
  fi
fi
includeRoots="$includeRoots$root/shaders$nl"

# The layer takes one include folder and one texture folder: a folder of links stands for
# the search, each file under its path below its root and under its name alone, the first
# found taking the name (a host's recursive search finds a file by name in any subfolder).
# map.txt: each link and the file it stands for, so that messages name the author's files.
: >"$work/map.txt"
farm() {  # farm FOLDER ROOTS KIND
  printf '%s' "$2" | while IFS= read -r entry; do
    [ -n "$entry" ] || continue
    case $entry in *:) from=${entry%:}; depth="" ;; *) from=$entry; depth="-maxdepth 1" ;; esac
    [ -d "$from" ] || continue
    # shellcheck disable=SC2086
    # Links followed (packs are often linked in); a loop is reported by find and skipped.
    find -L "$from" $depth -type f 2>/dev/null | LC_ALL=C sort | while IFS= read -r file; do
      case $3 in
        include) case $file in *.fx | *.fxh | *.h | *.hlsl | *.fxsub) ;; *) continue ;; esac ;;
        texture)
          case $(printf '%s' "$file" | tr 'A-Z' 'a-z') in
            *.png | *.jpg | *.jpeg | *.bmp | *.tga | *.dds | *.gif | *.hdr | *.psd | *.pic | *.pnm | *.ppm | *.pgm) ;;
            *) continue ;;
          esac ;;
      esac
      rel=${file#"$from"/}
      for link in "$1/$rel" "$1/$(basename "$file")"; do
        [ -e "$link" ] || [ -L "$link" ] && continue
        mkdir -p "$(dirname "$link")"
        ln -s "$file" "$link"
        printf '%s\t%s\n' "$link" "$file" >>"$work/map.txt"
      done
    done
  done
}
farm "$work/include" "$includeRoots" include
farm "$work/textures" "$textureRoots" texture
searched() { printf '%s' "$1" | sed -e 's/:$/ (and below)/' | paste -s -d ';' | sed 's/;/, /g'; }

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

# The techniques, in the file's order: a copy of the effect for each, the others blanked.
listed=$(cd "$caller" && "$tools/lumenwick_preview_effect" --list "$effectArg") || exit 2
[ -n "$listed" ] || refuse "$effectArg: declares no technique"
if [ "$allTechniques" = 1 ]; then
  chosen=$listed
elif [ -n "$techniques" ]; then
  chosen=$(printf '%s\n' "$listed" | while IFS= read -r t; do
    if printf '%s' "$techniques" | grep -qx -- "$t"; then printf '%s\n' "$t"; fi
  done)
  unknown=$(printf '%s' "$techniques" | while IFS= read -r t; do
    if ! printf '%s\n' "$listed" | grep -qx -- "$t"; then printf '%s\n' "$t"; fi
  done | head -n 1)
  [ -z "$unknown" ] ||
    refuse "$effectArg: no technique '$unknown' (it declares $(printf '%s\n' "$listed" | paste -s -d ';' | sed 's/;/, /g'))"
else
  chosen=$(printf '%s\n' "$listed" | head -n 1)
fi
set --
printf '%s' "$sets" | { while IFS= read -r s; do [ -z "$s" ] || printf '%s\n' "$s"; done; } >"$work/sets.txt"
while IFS= read -r s; do set -- "$@" --set "$s"; done <"$work/sets.txt"
copies=""
index=0
for technique in $chosen; do
  index=$((index + 1))
  copy=$work/fx/effect-$index.fx
  (cd "$caller" && "$tools/lumenwick_preview_effect" "$effectArg" "$copy" --technique "$technique" "$@") || exit 2
  printf '%s\t%s\n' "$copy" "$effect" >>"$work/map.txt"
  copies="$copies $copy"
done

# What the host defines and the layer's compiler lacks, with the host's values for an 8-bit
# swap chain (BUFFER_WIDTH and the others the compiler has). __RESHADE__: the version of the
# host whose effect compiler vkBasalt carries (it says more than 2000000000 itself).
{
  printf '%s' "$definitions" | while IFS= read -r d; do
    [ -n "$d" ] || continue
    case $d in *=*) printf '#define %s %s\n' "${d%%=*}" "${d#*=}" ;; *) printf '#define %s 1\n' "$d" ;; esac
  done
  cat <<'EOF'
#undef __RESHADE__
#define __RESHADE__ 40900
#ifndef BUFFER_COLOR_BIT_DEPTH
#define BUFFER_COLOR_BIT_DEPTH 8
#endif
#ifndef BUFFER_COLOR_SPACE
#define BUFFER_COLOR_SPACE 1
#endif
#ifndef __VENDOR__
#define __VENDOR__ 0x10005
#endif
#ifndef __DEVICE__
#define __DEVICE__ 0
#endif
#ifndef __APPLICATION__
#define __APPLICATION__ 0
#endif
EOF
  # The scene's depth as ReShade.fxh's linearization takes it: not reversed, far plane 10000
  # (the simulated projection: near 1, far 10000, 0 at near and 1 at far).
  if [ "$flat" = 0 ] && [ -z "$depthFile" ]; then
    for pair in RESHADE_DEPTH_INPUT_IS_UPSIDE_DOWN=0 RESHADE_DEPTH_INPUT_IS_REVERSED=0 \
                RESHADE_DEPTH_INPUT_IS_LOGARITHMIC=0 RESHADE_DEPTH_LINEARIZATION_FAR_PLANE=10000.0; do
      printf '#ifndef %s\n#define %s %s\n#endif\n' "${pair%%=*}" "${pair%%=*}" "${pair#*=}"
    done
  fi
} >"$work/fx/prelude.fxh"

# The game's frame: the scene's colour, or the picture drawn over it (the depth stays the
# scene's, or the author's with --depth).
picture=0
if [ -n "$image" ] || [ -n "$depthFile" ]; then
  picture=1
  if [ -n "$image" ]; then
    cp "$image" "$work/picture.in"
    if ! convert "$pictureKind:$work/picture.in" -resize "$size^" -gravity center -extent "$size" +repage -depth 8 \
         -define png:exclude-chunk=date,time "PNG24:$work/textures/lumenwick-preview-picture.png" 2>"$work/picture.log"; then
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
            -append +repage -resize "$size!" -depth 8 -define png:exclude-chunk=date,time \
            "PNG24:$work/textures/lumenwick-preview-picture.png"
  fi
  cat >"$work/fx/picture.fx" <<EOF
// The game's frame for the preview: the picture, drawn over the whole back buffer.
texture2D LumenwickPreviewPictureTex < source = "lumenwick-preview-picture.png"; > { Width = $width; Height = $height; Format = RGBA8; };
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
fi
depthInput=""
if [ -n "$depthFile" ]; then
  cp "$depthFile" "$work/depth.in"
  [ "$(identify -format '%z' "png:$work/depth.in" 2>/dev/null | head -n 1)" = 16 ] ||
    refuse "$depthArg: --depth takes a 16-bit PNG (a depth capture), and this one is not 16-bit"
  convert "png:$work/depth.in" -colorspace Gray -filter point -resize "$size!" -depth 16 "pgm:$work/depth.pgm" ||
    refuse "$depthArg: not a picture ImageMagick can read"
  depthInput=$work/depth.pgm
fi

chains=""
for second in $(ls "$work/moments" | sed -n 's/^\([0-9]*\)\.fxh$/\1/p' | sort -n); do
  moment=$work/moments/$second.fxh
  # The monitor's lights follow the host's time since start; here that is the moment's second.
  head="#define LUMENWICK_TIMER_MS $(($(withoutZeros "$second") * 1000))
#include \"$moment\"
#include \"$work/fx/prelude.fxh\""
  : >"$work/fx/$second.chain"
  [ "$picture" = 0 ] || printf '%s\n' "$work/fx/picture.fx" >>"$work/fx/$second.chain"
  index=0
  for copy in $copies; do
    index=$((index + 1))
    printf '%s\n#include "%s"\n' "$head" "$copy" >"$work/fx/$second-$index.fx"
    printf '%s\n' "$work/fx/$second-$index.fx" >>"$work/fx/$second.chain"
  done
  if [ "$monitor" = 1 ]; then
    printf '%s\n#include "LumenwickMonitor.fx"\n' "$head" >"$work/fx/monitor-$second.fx"
    printf '%s\n' "$work/fx/monitor-$second.fx" >>"$work/fx/$second.chain"
  fi
  chains="$chains $second"
done
[ -n "$chains" ] || refuse "no moment to render"

# One X server for all moments; one run of the scene program per moment, the layer's
# effects those of the moment's chain.
xvfb=""
stopServer() { [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; xvfb=""; }; }
trap 'stopServer; case $work in "${TMPDIR:-/tmp}"/lumenwick-preview.*) rm -rf "$work" ;; esac' EXIT
trap 'exit 1' INT TERM HUP
. "$root/scripts/xvfb.sh"
startXvfb preview "$((width + 16))x$((height + 16))x24" "$work"

render() {  # render SECOND: frames/SECOND.png, frames/SECOND-depth.png, the layer's log frames/SECOND.log
  # and the program's own messages frames/SECOND.out (the layer writes its log in place)
  chain=$work/fx/$1.chain
  {
    printf 'effects = %s\n' "$(awk 'NF { n++; printf "%sstep%d", (n > 1 ? ":" : ""), n }' "$chain")"
    awk 'NF { n++; printf "step%d = %s\n", n, $0 }' "$chain"
    printf 'reshadeIncludePath = %s\nreshadeTexturePath = %s\ndepthCapture = on\nenableOnLaunch = True\n' \
      "$work/include" "$work/textures"
  } >"$work/fx/$1.conf"
  set -- "$1" --size "$size" --frames "$frames" --color "$work/frames/$1.ppm" --depth "$work/frames/$1-depth.pgm"
  if [ -n "$depthInput" ]; then set -- "$@" --depth-in "$depthInput"
  elif [ "$flat" = 1 ]; then set -- "$@" --flat
  else set -- "$@" --camera "$work/moments/$1.fxh"
  fi
  second=$1
  shift
  rm -f "$work/frames/$second.ppm" "$work/frames/$second.log" "$work/frames/$second.out"
  DISPLAY=$display LUMENWICK_PREVIEW_TEXTURES=$work/textures ENABLE_VKBASALT=1 VKBASALT_CONFIG_FILE="$work/fx/$second.conf" VKBASALT_LOG_FILE="$work/frames/$second.log" \
    VK_ICD_FILENAMES=$icd MESA_SHADER_CACHE_DISABLE=true \
    timeout 60 "$tools/lumenwick_preview_scene" "$@" >"$work/frames/$second.out" 2>&1 || true
  if [ -f "$work/frames/$second.ppm" ]; then
    convert "$work/frames/$second.ppm" -define png:exclude-chunk=date,time "PNG24:$work/frames/$second.png"
    convert "$work/frames/$second-depth.pgm" -define png:exclude-chunk=date,time "PNG:$work/frames/$second-depth.png"
  fi
}
# The compiler's messages, once each, the links and copies named by the files they stand for.
messages() {
  grep -h '^vkBasalt err:' "$@" 2>/dev/null | sed 's/^vkBasalt err: *//' |
    grep -v -e '^failed to load shader file' -e '^Does the filepath exist' |
    awk -F '\t' -v links="$work/include/" 'NR == FNR { from[NR] = $1; to[NR] = $2; n = NR; next }
                 { for (i = 1; i <= n; i++) if (index($0, from[i]) == 1) { $0 = to[i] substr($0, length(from[i]) + 1); break }
                   # An include not found: the name as the effect wrote it.
                   while ((at = index($0, links)) > 0) $0 = substr($0, 1, at - 1) substr($0, at + length(links))
                   if (!seen[$0]++) print }' "$work/map.txt" -
}

# The first moment alone, which shows whether the effect compiles; then the others.
set -- $chains
render "$1"
messages "$work/frames/$1.log" >"$work/compiler.txt"
# Constructs the layer's compiler (ReShade 4.9's) lacks, each with one line of its own.
awk '/undeclared identifier or no matching intrinsic overload for .tex2Dgather/ {
       where = $0; sub(/: error.*/, "", where); name = $0; sub(/.*for ./, "", name); sub(/.$/, "", name)
       print "preview: " where ": " name " is not supported by the preview'"'"'s effect compiler (vkBasalt'"'"'s, from ReShade 4.9: no tex2Dgather*)"
     }
     /: error.*(compute|ComputeShader|DispatchSizeX|storage)/ {
       where = $0; sub(/: error.*/, "", where)
       print "preview: " where ": compute shaders and storage textures are not supported by the preview'"'"'s effect compiler"
     }' "$work/compiler.txt" >"$work/unsupported.txt"
if grep -q -e ': error' -e 'preprocessor error' "$work/compiler.txt"; then
  cat "$work/unsupported.txt" >&2
  echo "preview: $effectArg does not compile:" >&2
  grep -v '^couldn.t open texture:' "$work/compiler.txt" >&2
  exit 2
fi
# A texture is looked for once the effect compiles.
dds=$(sed -n 's/^lumenwick_preview_scene: texture is DDS: *//p' "$work/frames/$1.out" | head -n 1)
[ -z "$dds" ] ||
  refuse "$effectArg: texture \"${dds#"$work/textures/"}\" is a DDS file, which the preview's effect runtime cannot read (it reads PNG, JPEG, BMP and TGA)"
missing=$(sed -n 's/^lumenwick_preview_scene: texture not found: *//p' "$work/frames/$1.out" | head -n 1)
[ -z "$missing" ] || refuse "$effectArg: texture \"${missing#"$work/textures/"}\" not found in $(searched "$textureRoots")"
# vkBasalt now and then fails on an effect before it opens a texture (a std::bad_alloc out
# of it, UIMask.fx among them): then the picture names the effect and the files it
# includes give (source = "NAME.png", or a #define of NAME) are looked for here.
if [ ! -f "$work/frames/$1.ppm" ]; then
  for copy in $copies; do
    sed -n 's/^[ \t]*#[ \t]*include[ \t]*"\([^"]*\)".*/\1/p' "$copy" | while IFS= read -r inc; do
      case $inc in /*) printf '%s\n' "$inc" ;; *) printf '%s\n' "$work/include/$inc" ;; esac
    done
    printf '%s\n' "$copy"
  done | while IFS= read -r f; do [ -f "$f" ] && cat "$f"; done >"$work/sources.txt" || true
  awk '
    { text = text $0 "\n" }
    /^[ \t]*#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+"[^"]*"/ {
      name = $0; sub(/^[ \t]*#[ \t]*define[ \t]+/, "", name); value = name; sub(/[ \t].*/, "", name)
      sub(/^[^"]*"/, "", value); sub(/".*/, "", value); macro[name] = value
    }
    END {
      while (match(text, /source[ \t]*=[ \t]*("[^"]*"|[A-Za-z_][A-Za-z0-9_]*)/)) {
        v = substr(text, RSTART, RLENGTH); text = substr(text, RSTART + RLENGTH)
        sub(/^source[ \t]*=[ \t]*/, "", v)
        if (v ~ /^"/) { gsub(/"/, "", v) } else if (v in macro) { v = macro[v] } else continue
        if (tolower(v) ~ /\.(png|jpe?g|bmp|tga|dds|gif|hdr|psd)$/) print v
      }
    }' "$work/sources.txt" | while IFS= read -r texture; do
    [ -e "$work/textures/$texture" ] || { printf '%s\n' "$texture"; break; }
  done >"$work/missing.txt"
  [ ! -s "$work/missing.txt" ] ||
    refuse "$effectArg: texture \"$(head -n 1 "$work/missing.txt")\" not found in $(searched "$textureRoots")"
fi
grep -v '^couldn.t open texture:' "$work/compiler.txt" >"$work/warnings.txt" || true
if [ -s "$work/warnings.txt" ]; then
  echo "preview: $effectArg compiles with warnings:" >&2
  cat "$work/warnings.txt" >&2
fi
shift
for second in "$@"; do render "$second"; done
stopServer
for second in $chains; do
  if [ ! -f "$work/frames/$second.png" ]; then
    tail -n 20 "$work/frames/$second.log" "$work/frames/$second.out" >&2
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
rm -f "$out/$name"-depth-[0-9][0-9][0-9].png "$out/$name"-depth-[0-9][0-9][0-9][0-9].png
for second in $chains; do
  cp "$work/frames/$second.png" "$out/$name-$second.png"
  cp "$work/frames/$second-depth.png" "$out/$name-depth-$second.png"
done
cp "$work/sheet.png" "$out/$name-sheet.png"
cp "$work/sheet.txt" "$out/$name-sheet.txt"
cp "$work/animation.gif" "$out/$name.gif"
[ "$count" = 1 ] && moments="1 moment" || moments="$count moments"
echo "preview of $name: $moments (second$(for second in $chains; do printf ' %s' "$(withoutZeros "$second")"; done)) in $out"
