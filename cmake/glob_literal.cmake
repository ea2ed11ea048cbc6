# lumenwick_glob_literal(VAR PATH): PATH as a file(GLOB) pattern that matches PATH itself
# and nothing else. A folder may be named with [, ], * or ?, which a glob takes for
# wildcards (a build in ".../b[1]" would otherwise find nothing in its own folders).
function(lumenwick_glob_literal var path)
  string(REGEX REPLACE "([][*?])" "[\\1]" literal "${path}")
  set(${var} "${literal}" PARENT_SCOPE)
endfunction()
