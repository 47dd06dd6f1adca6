// Any bytes as a message the page posted: the one-pass reader gives exactly what the earlier reader
// gave (GLib's repair of every byte that is not UTF-8, a pass that turned lone surrogate escapes into
// \uFFFD, then nlohmann's parse): the same value, or nothing for both.
#include "core/ScriptJson.hpp"

#include <cstdint>
#include <cstdlib>
#include <glib.h>
#include <optional>
#include <string>

namespace {

std::optional<std::uint16_t> escapedUnit(const std::string& text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    std::uint16_t unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = g_ascii_xdigit_value(text[i]);
        if (digit < 0)
            return std::nullopt;
        unit = static_cast<std::uint16_t>(unit * 16 + digit);
    }
    return unit;
}

bool isHigh(std::uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLow(std::uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::string validUtf8(const std::string& text) {
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

std::string withoutLoneSurrogateEscapes(const std::string& text) {
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            result += text[i++];
            continue;
        }
        auto unit = escapedUnit(text, i);
        if (!unit || (!isHigh(*unit) && !isLow(*unit))) {
            result.append(text, i, 2);
            i += 2;
            continue;
        }
        auto next = escapedUnit(text, i + 6);
        if (isHigh(*unit) && next && isLow(*next)) {
            result.append(text, i, 12);
            i += 12;
            continue;
        }
        result += "\\uFFFD";
        i += 6;
    }
    return result;
}

std::optional<nlohmann::json> earlierReader(const std::string& text) {
    auto parsed = nlohmann::json::parse(withoutLoneSurrogateEscapes(validUtf8(text)), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto read = mirl::parseScriptJson(bytes);
    auto expected = earlierReader(bytes);
    if (read.has_value() != expected.has_value())
        std::abort();
    if (read && (read->type() != expected->type() || read->dump() != expected->dump()))
        std::abort();
    return 0;
}
