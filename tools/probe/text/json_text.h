#pragma once
// The probe's JSON as text: indented, one line end after it. Names from a file or a
// process need not be UTF-8: such bytes are written as U+FFFD, never thrown over.
#include <string>

#include <nlohmann/json.hpp>

inline std::string jsonText(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
