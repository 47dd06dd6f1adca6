#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

namespace mirl {

// Reads JSON text that a script wrote (JSON.stringify in the editor page) in one pass over it.
// A JavaScript string may hold a lone UTF-16 surrogate, which reaches us either as a \uD800-style
// escape or as bytes that are not UTF-8. Inside strings, each escape of a surrogate that is not half
// of a pair and each byte that does not begin a well-formed UTF-8 sequence (a NUL byte among them)
// read as U+FFFD, as a platform string would carry them, instead of failing the parse. Everything
// else follows the JSON grammar as strictly as nlohmann::json::parse does, numbers, a leading
// byte-order mark and repeated keys (the last one counts) included; text that is not one JSON value
// reads as nothing. Strings are decoded straight into the values: a long text is validated once and
// copied once, and nesting of any depth is read without recursion.
std::optional<nlohmann::json> parseScriptJson(std::string_view text);

// The same for the text as UTF-16 code units (how a JavaScript engine keeps a string): it reads as its
// UTF-8 form would, a lone surrogate being U+FFFD and a leading U+FEFF the byte-order mark, and each
// string is converted once, straight into its value.
std::optional<nlohmann::json> parseScriptJson(std::span<const std::uint16_t> text);

} // namespace mirl
