# What the preview refuses, each with exit code 2, a message naming the file (and the line)
# and nothing written: an effect that does not compile, a session or a trace that does not
# parse, a second past the end, a picture that is not one. And what it takes: an effect
# with a warning renders and says so; a JPEG stands in for the game's frame, the monitor
# drawn over it.
include(${CMAKE_CURRENT_LIST_DIR}/preview_checks.cmake)
file(REMOVE_RECURSE ${OUT})
set(effect ${SOURCE_DIR}/tests/preview/ShowsValues.fx)
set(malformed ${SOURCE_DIR}/tools/session/tests/malformed)

# Scratch inputs: the effect with an undeclared name on a known line, and with a warning.
file(READ ${effect} source)
set(statement "    float4 color = tex2D(BackBuffer, uv);\n")
string(FIND "${source}" "${statement}" at)
string(SUBSTRING "${source}" 0 ${at} before)
string(REGEX MATCHALL "\n" newlines "${before}")
list(LENGTH newlines line)
math(EXPR line "${line} + 2")  # the line after the statement
string(REPLACE "${statement}" "${statement}    color.rgb *= undeclared_amount;\n" broken "${source}")
file(WRITE ${OUT}/scratch/Broken.fx "${broken}")
string(REPLACE "${statement}" "${statement}    float3 truncated = qWeather;\n" warns "${source}")
file(WRITE ${OUT}/scratch/Warns.fx "${warns}")
file(WRITE ${OUT}/bad.session "0 effect A.fx all\n5 rain lots\n10 end\n")
file(WRITE ${OUT}/not-a-picture.png "a text file named like a picture\n")
execute_process(COMMAND convert -size 640x480 "xc:#4080c0" ${OUT}/solid.jpg)
execute_process(COMMAND convert -size 64x64 gradient: ${OUT}/truncated.png)
execute_process(COMMAND truncate -s 100 ${OUT}/truncated.png)

# refused(CASE PATTERN ARGS...): exit code 2, the messages match PATTERN, no output folder.
function(refused case pattern)
  preview(code messages ${ARGN} --out out-${case})
  message(STATUS "${case}: ${messages}")
  if(NOT code EQUAL 2 OR NOT messages MATCHES "${pattern}")
    message(FATAL_ERROR "${case}: exit code ${code}, expected 2 and messages matching\n  ${pattern}\ngot:\n${messages}")
  endif()
  if(EXISTS ${OUT}/out-${case})
    message(FATAL_ERROR "${case}: ${OUT}/out-${case} was written")
  endif()
endfunction()

refused(compile-error "/scratch/Broken\\.fx\\(${line}, [0-9]+\\): error X3004: undeclared identifier 'undeclared_amount'"
        scratch/Broken.fx --at 45)
refused(malformed-session "(^|\n)bad\\.session:2: expected a rain amount, got 'lots'" ${effect} --session bad.session)
refused(past-the-end "default\\.session: second 151 is past the end \\(150 s\\)" ${effect} --at 151)
refused(trace-missing-column "csv_missing_column\\.csv:1: expected column 'Rain\\.x' \\(column 81 of the header\\)"
        ${effect} --trace ${malformed}/csv_missing_column.csv)
refused(trace-bad-number "csv_bad_number\\.csv:3: expected a number in column 'qWeather\\.z', got '0\\.1\\.2'"
        ${effect} --trace ${malformed}/csv_bad_number.csv)
refused(not-a-picture "not-a-picture\\.png: not a PNG or JPEG picture" ${effect} --at 45 --image not-a-picture.png)
refused(truncated-picture "truncated\\.png: not a picture ImageMagick can read" ${effect} --at 45 --image truncated.png)
refused(not-a-second "--at takes a second \\(a whole number\\), got '1e2'" ${effect} --at 1e2)
refused(no-effect "missing\\.fx: cannot read the file" missing.fx)
execute_process(COMMAND convert -size 64x64 gradient: -depth 8 ${OUT}/depth8.png)
refused(bad-size "--size takes WxH \\(1 to 4096 each\\), got '0x10'" ${effect} --size 0x10)
refused(bad-frames "--frames takes a count of frames \\(1 to 10000\\), got '0'" ${effect} --frames 0)
refused(flat-and-depth "--flat and --depth exclude each other" ${effect} --flat --depth depth8.png)
refused(depth-not-16-bit "depth8\\.png: --depth takes a 16-bit PNG" ${effect} --at 45 --depth depth8.png)

preview(code messages scratch/Warns.fx --at 45 --out warns)
if(NOT code EQUAL 0 OR NOT EXISTS ${OUT}/warns/Warns-045.png
   OR NOT messages MATCHES "compiles with warnings:\n[^\n]*/scratch/Warns\\.fx\\([0-9]+, [0-9]+\\): warning X3206")
  message(FATAL_ERROR "an effect with a warning: exit code ${code}, expected 0, a frame and the warning:\n${messages}")
endif()

# Seconds are read as written, a leading zero no octal, and a second given twice is one moment.
preview_ok(${effect} --at 010 --at 090 --at 10 --out decimal)
expect_moments(${OUT}/decimal ShowsValues 10 90)
file(STRINGS ${OUT}/decimal/ShowsValues-sheet.txt labels)
if(NOT labels MATCHES "^10 s [^;]*;90 s ")
  message(FATAL_ERROR "--at 010 --at 090: the labels read\n  ${labels}")
endif()

# The picture through the effect where it paints nothing (JPEG: within a few levels),
# the monitor's panel over the top left corner.
preview_ok(${effect} --at 45 --image solid.jpg --monitor --out pictured)
execute_process(COMMAND convert ${OUT}/pictured/ShowsValues-045.png -crop 1x1+240+200 -depth 8 txt:- OUTPUT_VARIABLE picture)
execute_process(COMMAND convert ${OUT}/pictured/ShowsValues-045.png -crop 1x1+11+11 -depth 8 txt:- OUTPUT_VARIABLE panel)
if(NOT picture MATCHES "\\(([0-9]+),([0-9]+),([0-9]+)\\)")
  message(FATAL_ERROR "no pixel read back: ${picture}")
endif()
foreach(channel "1;64" "2;128" "3;192")
  list(GET channel 0 index)
  list(GET channel 1 want)
  math(EXPR off "${CMAKE_MATCH_${index}} - ${want}")
  if(off GREATER 3 OR off LESS -3)
    message(FATAL_ERROR "the picture's pixel reads ${picture}, expected about (64,128,192)")
  endif()
endforeach()
if(NOT panel MATCHES "\\(24,24,24\\)")
  message(FATAL_ERROR "no monitor panel at (11, 11): ${panel}")
endif()
