# nlohmann's JSON library (Debian's nlohmann-json3-dev, header-only) as the target
# lumenwick_json, for both presets. The cross compiler must never search the build
# machine's /usr/include, so it gets a folder of its own that holds only the
# library's headers.
find_path(LUMENWICK_NLOHMANN_JSON_ROOT nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(lumenwick_json_include ${CMAKE_BINARY_DIR}/nlohmann-json)
file(MAKE_DIRECTORY ${lumenwick_json_include})
file(CREATE_LINK ${LUMENWICK_NLOHMANN_JSON_ROOT}/nlohmann ${lumenwick_json_include}/nlohmann SYMBOLIC)
add_library(lumenwick_json INTERFACE)
target_include_directories(lumenwick_json SYSTEM INTERFACE ${lumenwick_json_include})
# No implicit conversions from a JSON value: a wrong type is a compile error, not a surprise.
target_compile_definitions(lumenwick_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)
