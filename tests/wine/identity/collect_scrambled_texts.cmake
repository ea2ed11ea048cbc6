# Writes every text literal given to scramble() in SOURCES as one C string
# literal per line, for the test's search of the built add-on.
set(lines "")
foreach(source IN LISTS SOURCES)
  file(READ "${source}" content)
  string(REGEX MATCHALL "scramble\\(\"([^\"\\\\]|\\\\.)*\"" found "${content}")
  foreach(match IN LISTS found)
    string(REGEX REPLACE "^scramble\\(" "" literal "${match}")
    string(APPEND lines "    ${literal},\n")
  endforeach()
endforeach()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${lines}" @ONLY)
