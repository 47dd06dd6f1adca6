#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zenmirl::platform::linux_ {

// Reads a message the page posted as JSON text. A JavaScript string may hold a lone UTF-16
// surrogate, which reaches us either as a \uD800-style escape (JSON.stringify) or as bytes that are
// not UTF-8; both become U+FFFD, as a platform string would carry them, instead of failing the
// parse. Returns nothing for text that is not JSON.
std::optional<nlohmann::json> parsePageMessage(const std::string& text);

} // namespace zenmirl::platform::linux_
