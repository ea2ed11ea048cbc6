# Published effects over the standard headers (../shared/effects/reshade-shaders, read in
# place), as installed and from a pack's subfolder Shaders/<pack>/; what authors set: -D,
# --set, --technique, --all-techniques, --size.
include(${CMAKE_CURRENT_LIST_DIR}/preview_checks.cmake)
file(REMOVE_RECURSE ${OUT})
set(shared ${SOURCE_DIR}/../shared/effects/reshade-shaders)
set(techniques ${SOURCE_DIR}/tests/preview/Techniques.fx)

# A game's folder as the installer lays it out, with links to the shared files: the
# standard headers in Shaders/, each effect in a pack's folder below it, the textures in
# Textures/.
set(game ${OUT}/game/reshade-shaders)
file(MAKE_DIRECTORY ${game}/Shaders/Pack ${game}/Textures)
foreach(header ReShade.fxh ReShadeUI.fxh)
  file(CREATE_LINK ${shared}/Shaders/${header} ${game}/Shaders/${header} SYMBOLIC)
endforeach()
foreach(effect DisplayDepth LUT Deband UIMask)
  file(CREATE_LINK ${shared}/Shaders/${effect}.fx ${game}/Shaders/Pack/${effect}.fx SYMBOLIC)
endforeach()
file(CREATE_LINK ${shared}/Textures/lut.png ${game}/Textures/lut.png SYMBOLIC)

foreach(place installed pack)
  if(place STREQUAL "installed")
    set(dir ${shared}/Shaders)
  else()
    set(dir ${game}/Shaders/Pack)
  endif()
  foreach(effect DisplayDepth LUT Deband)
    preview_ok(${dir}/${effect}.fx --at 45 --out ${place}-${effect})
    expect_moments(${OUT}/${place}-${effect} ${effect} 45)
  endforeach()
  # UIMask.png is the player's own: one line naming it and where it was looked for.
  preview(code messages ${dir}/UIMask.fx --at 45 --out ${place}-UIMask)
  string(STRIP "${messages}" messages)
  if(NOT code EQUAL 2 OR NOT messages MATCHES "^preview: [^\n]*/UIMask\\.fx: texture \"UIMask\\.png\" not found in [^\n]*/Textures \\(and below\\)$"
     OR EXISTS ${OUT}/${place}-UIMask OR messages MATCHES "build/windows/preview")
    message(FATAL_ERROR "UIMask.fx from ${place}: exit code ${code}, expected 2 and one line naming UIMask.png:\n${messages}")
  endif()
endforeach()

# The LUT as the player's shaders folder gives it, the effect elsewhere: --shaders.
file(MAKE_DIRECTORY ${OUT}/mine)
file(CREATE_LINK ${shared}/Shaders/LUT.fx ${OUT}/mine/LUT.fx SYMBOLIC)
preview(code messages mine/LUT.fx --at 45 --out mine-alone)
if(NOT code EQUAL 2 OR NOT messages MATCHES "could not open included file 'ReShade\\.fxh'" OR messages MATCHES "build/windows/preview")
  message(FATAL_ERROR "LUT.fx alone: exit code ${code}, expected 2 and the missing include, in the author's names:\n${messages}")
endif()
preview_ok(mine/LUT.fx --at 45 --shaders ${shared} --out mine-shaders)
pixels_differing(${OUT}/installed-LUT/LUT-045.png ${OUT}/mine-shaders/LUT-045.png differing)
if(NOT differing EQUAL 0)
  message(FATAL_ERROR "LUT.fx with --shaders: ${differing} pixels differ from LUT.fx in place")
endif()

# An unknown construct in one clear line with the file and line.
file(WRITE ${OUT}/gather/Gather.fx "texture2D T { Width = 4; Height = 4; };\nsampler2D S { Texture = T; };\n"
  "float4 VS(uint id : SV_VertexID) : SV_Position { return float4(0.0, 0.0, 0.0, 1.0); }\n"
  "float4 PS(float4 p : SV_Position) : SV_Target { return tex2DgatherR(S, float2(0.5, 0.5)); }\n"
  "technique G { pass { VertexShader = VS; PixelShader = PS; } }\n")
preview(code messages gather/Gather.fx --at 45 --out gather-out)
if(NOT code EQUAL 2 OR NOT messages MATCHES "preview: [^\n]*/gather/Gather\\.fx\\(4, [0-9]+\\): tex2DgatherR is not supported")
  message(FATAL_ERROR "tex2DgatherR: exit code ${code}, expected 2 and one line naming it:\n${messages}")
endif()

# The first technique alone by default; one chosen; all in the file's order; a UI value and
# a preprocessor value; the size.
function(left_right dir second var)
  execute_process(COMMAND convert ${dir}/Techniques-${second}.png -crop 1x1+10+10 -depth 8 txt:- OUTPUT_VARIABLE left)
  execute_process(COMMAND convert ${dir}/Techniques-${second}.png -crop 1x1+470+10 -depth 8 txt:- OUTPUT_VARIABLE right)
  string(REGEX MATCH "\\([0-9]+,[0-9]+,[0-9]+\\)" left "${left}")
  string(REGEX MATCH "\\([0-9]+,[0-9]+,[0-9]+\\)" right "${right}")
  set(${var} "${left} ${right}" PARENT_SCOPE)
endfunction()
preview_ok(${techniques} --at 45 -D RIGHT_GREEN=200 --out first)
preview_ok(${techniques} --at 45 --technique Right -D RIGHT_GREEN=200 --out right)
preview_ok(${techniques} --at 45 --all-techniques --set Amount=1.0 -D RIGHT_GREEN --out all)
left_right(${OUT}/first 045 first)
left_right(${OUT}/right 045 right)
left_right(${OUT}/all 045 all)
if(NOT first MATCHES "^\\(64,0,0\\) " OR first MATCHES " \\(0,200,0\\)$"
   OR right MATCHES "^\\(64,0,0\\)" OR NOT right MATCHES " \\(0,200,0\\)$" OR NOT all STREQUAL "(255,0,0) (0,1,0)")
  message(FATAL_ERROR "techniques: the first alone ${first}, Right ${right}, all with Amount 1 and RIGHT_GREEN 1 ${all}")
endif()
preview(code messages ${techniques} --technique Middle --out unknown)
if(NOT code EQUAL 2 OR NOT messages MATCHES "Techniques\\.fx: no technique 'Middle' \\(it declares Left, Right\\)")
  message(FATAL_ERROR "--technique Middle: exit code ${code}:\n${messages}")
endif()
preview(code messages ${techniques} --set Missing=1 --out unknown)
if(NOT code EQUAL 2 OR NOT messages MATCHES "Techniques\\.fx: --set Missing: the file declares no uniform 'Missing'")
  message(FATAL_ERROR "--set Missing=1: exit code ${code}:\n${messages}")
endif()
preview_ok(${techniques} --at 45 --size 320x200 --out small)
execute_process(COMMAND identify -format "%wx%h" ${OUT}/small/Techniques-045.png OUTPUT_VARIABLE small)
if(NOT small STREQUAL "320x200")
  message(FATAL_ERROR "--size 320x200 drew ${small}")
endif()
