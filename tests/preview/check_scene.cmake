# The preview's scene and its depth: world positions from depth and the camera at three
# moments, the standard depth display against the depth the scene program wrote, a
# temporal effect alike over two runs, --flat, and the scene's own depth given back as an
# author's capture (--depth).
include(${CMAKE_CURRENT_LIST_DIR}/preview_checks.cmake)
file(REMOVE_RECURSE ${OUT})
set(shared ${SOURCE_DIR}/../shared/effects/reshade-shaders)

# pixel(FILE X Y VAR): "R;G;B" of one pixel, 8 bits each.
function(pixel file x y var)
  execute_process(COMMAND convert ${file} -crop 1x1+${x}+${y} -depth 8 txt:- OUTPUT_VARIABLE text)
  if(NOT text MATCHES "\\(([0-9]+),([0-9]+),([0-9]+)")
    message(FATAL_ERROR "no pixel read from ${file}: ${text}")
  endif()
  set(${var} "${CMAKE_MATCH_1};${CMAKE_MATCH_2};${CMAKE_MATCH_3}" PARENT_SCOPE)
endfunction()

# Lumenwick::WorldPosition of the depth where a known point is seen: its height within
# 0.05 units (13 of 255 in red), across the surface within 6 units (191 of 255 in green: the
# pixel's centre lies up to half its footprint away, and a box's top seen at 140 units from
# 8 above spans 11 units a pixel along the view). Slot 0 the ground ahead; 1 to 3 box tops,
# each at the moment whose camera sees it.
preview_ok(${SOURCE_DIR}/tests/preview/WorldPosition.fx --at 45 --at 123 --at 125 --out world)
foreach(check "045;0" "045;1" "123;0" "123;2" "125;0" "125;3")
  list(GET check 0 second)
  list(GET check 1 slot)
  math(EXPR x "${slot} * 8 + 3")
  pixel(${OUT}/world/WorldPosition-${second}.png ${x} 1 rgb)
  list(GET rgb 0 height_error)
  list(GET rgb 1 across_error)
  list(GET rgb 2 seen)
  if(NOT seen EQUAL 255 OR height_error GREATER 13 OR across_error GREATER 191)
    message(FATAL_ERROR "second ${second}, known point ${slot}: seen ${seen}, height error ${height_error}/255 "
                        "of a unit, across ${across_error}/255 of 8 units")
  endif()
endforeach()
pixels_differing(${OUT}/world/WorldPosition-123.png ${OUT}/world/WorldPosition-125.png moved)
if(moved LESS 1000)
  message(FATAL_ERROR "seconds 123 and 125 (the camera walking) differ in only ${moved} pixels")
endif()

# The standard depth display (depth map only) against the depth the scene wrote, linearized
# as ReShade.fxh does with the preview's definitions (far plane 10000, not reversed): within
# 3 levels (its dither is half of one) where the 16-bit depth is fine enough for 8 bits of
# linear depth (nearer than 2000 units) and in the sky.
preview_ok(${shared}/Shaders/DisplayDepth.fx --at 45 --set iUIPresentType=0 --out depth)
set(expect "l = u / (10000 - u * 9999); (l < 0.2 || u == 1) ? abs(v.r - l) : 0")
execute_process(COMMAND convert ${OUT}/depth/DisplayDepth-depth-045.png ${OUT}/depth/DisplayDepth-045.png
                        -fx "${expect}" -format "%[fx:maxima.r * 255]" info:
                OUTPUT_VARIABLE off RESULT_VARIABLE code)
if(NOT code EQUAL 0 OR NOT off MATCHES "^[0-9.]+$" OR off GREATER 3)
  message(FATAL_ERROR "DisplayDepth against the scene's depth: off by ${off} levels (exit code ${code})")
endif()
pixel(${OUT}/depth/DisplayDepth-045.png 240 268 near)
pixel(${OUT}/depth/DisplayDepth-045.png 240 40 sky)
list(GET near 0 near)
list(GET sky 0 sky)
if(NOT near LESS 5 OR NOT sky EQUAL 255)
  message(FATAL_ERROR "DisplayDepth: the ground at the bottom edge reads ${near}, the sky ${sky}: near dark, far bright")
endif()

# The scene's depth given back as a capture of the author's (with the definitions that
# describe it) draws the same depth display; --flat gives none (0 everywhere).
preview_ok(${shared}/Shaders/DisplayDepth.fx --at 45 --set iUIPresentType=0 --depth depth/DisplayDepth-depth-045.png
           -D RESHADE_DEPTH_INPUT_IS_REVERSED=0 -D RESHADE_DEPTH_LINEARIZATION_FAR_PLANE=10000.0 --out captured)
# Here the 16-bit depth is the input itself: within the dither's levels everywhere.
execute_process(COMMAND convert ${OUT}/depth/DisplayDepth-depth-045.png ${OUT}/captured/DisplayDepth-045.png
                        -fx "abs(v.r - u / (10000 - u * 9999))" -format "%[fx:maxima.r * 255]" info:
                OUTPUT_VARIABLE off RESULT_VARIABLE code)
if(NOT code EQUAL 0 OR NOT off MATCHES "^[0-9.]+$" OR off GREATER 3)
  message(FATAL_ERROR "--depth with the scene's own depth: DisplayDepth off by ${off} levels (exit code ${code})")
endif()
preview_ok(${shared}/Shaders/DisplayDepth.fx --at 45 --flat --out flat)
execute_process(COMMAND convert ${OUT}/flat/DisplayDepth-depth-045.png -format "%[max]" info: OUTPUT_VARIABLE flat_max)
if(NOT flat_max EQUAL 0)
  message(FATAL_ERROR "--flat: the depth reads up to ${flat_max}, not 0")
endif()

# Thirty frames of a temporal effect, twice: the same pixels; twenty-nine: others.
foreach(run first second)
  preview_ok(${SOURCE_DIR}/tests/preview/Temporal.fx --at 45 --frames 30 --out temporal-${run})
endforeach()
preview_ok(${SOURCE_DIR}/tests/preview/Temporal.fx --at 45 --frames 29 --out temporal-short)
pixels_differing(${OUT}/temporal-first/Temporal-045.png ${OUT}/temporal-second/Temporal-045.png differing)
pixels_differing(${OUT}/temporal-first/Temporal-045.png ${OUT}/temporal-short/Temporal-045.png frame_before)
if(NOT differing EQUAL 0 OR frame_before EQUAL 0)
  message(FATAL_ERROR "--frames 30 twice: ${differing} pixels differ (expected none); against --frames 29: "
                      "${frame_before} (expected some)")
endif()
