#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Page-call arguments are written inline into the script text: booleans as true or false, strings
// as JSON string literals. Text that is not UTF-8 is written with U+FFFD in its place, so a script
// never fails to build.
namespace zenmirl {

inline const char* boolText(bool value) {
    return value ? "true" : "false";
}

inline std::string stringLiteral(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace zenmirl
