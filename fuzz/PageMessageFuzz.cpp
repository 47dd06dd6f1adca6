// Any bytes as a message the page posted: the one-pass reader gives exactly what the earlier reader
// gave (GLib's repair of every byte that is not UTF-8, a pass that turned lone surrogate escapes into
// \uFFFD, then nlohmann's parse): the same value, or nothing for both. The same bytes as UTF-16 units
// (how the handler reads the engine's string) read as their UTF-8 form does.
#include "core/ScriptJson.hpp"

#include <cstdint>
#include <cstdlib>
#include <glib.h>
#include <optional>
#include <string>
#include <vector>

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

// The UTF-8 form of UTF-16 units, a lone surrogate as U+FFFD.
std::string utf8(const std::vector<std::uint16_t>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        char bytes[6];
        out.append(bytes, g_unichar_to_utf8(cp, bytes));
    }
    return out;
}

bool same(const std::optional<nlohmann::json>& a, const std::optional<nlohmann::json>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->type() == b->type() && a->dump() == b->dump());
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
    if (!same(mirl::parseScriptJson(bytes), earlierReader(bytes)))
        std::abort();
    std::vector<std::uint16_t> units(size / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (!same(mirl::parseScriptJson(units), mirl::parseScriptJson(utf8(units))))
        std::abort();
    return 0;
}
