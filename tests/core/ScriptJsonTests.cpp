// The reader of the page's JSON messages: what it repairs, what it refuses, and that the fast scan of
// long strings gives the same result wherever in an 8-byte word an escape or a stray byte falls.
#include "core/ScriptJson.hpp"
#include "core/Unicode.hpp"

#include <gtest/gtest.h>

namespace mirl {
namespace {

using nlohmann::json;

const std::string fffd = "\xEF\xBF\xBD";

// The UTF-16 code units of well-formed UTF-8 text.
std::vector<std::uint16_t> utf16(std::string_view text) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t cp = length == 1 ? c : c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
        i += length;
    }
    return units;
}

std::string read(const std::optional<json>& value) {
    return value ? value->dump() + " " + value->type_name() : "refused";
}

TEST(ScriptJson, LoneSurrogatesBecomeReplacementCharactersAndTheRestIsKept) {
    struct Case {
        std::string text;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("\ud800")", fffd},
        {R"("a\udc00b")", "a" + fffd + "b"},
        {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\\ud800")", "\\ud800"},
        {R"("end\ud800")", "end" + fffd},
        {R"("\ud800\u0041")", fffd + "A"},
        {R"("\ud800\n")", fffd + "\n"},
        {R"("\udc00\ud800")", fffd + fffd},
        // Surrogates as bytes (how a lone one would come through a UTF-8 conversion): one U+FFFD per
        // byte that begins no well-formed sequence.
        {"\"\xED\xA0\x80\"", fffd + fffd + fffd},
        {"\"caf\xE9\"", "caf" + fffd},
        {"\"\xE4\xB8\"", fffd + fffd},
        {"\"\xE4\xB8"
         "a\"",
         fffd + fffd + "a"},
        {"\"\xC0\xAF\"", fffd + fffd},
        {"\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},
        {"\"\xF0\x9F\x98\"", fffd + fffd + fffd},
        {std::string("\"a\0b\"", 5), "a" + fffd + "b"},
        {R"({"type":)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parseScriptJson(c.text);
        if (!c.value) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->get<std::string>(), *c.value) << c.text;
    }
}

// Valid JSON reads as nlohmann reads it, down to the kind of number; anything else is refused.
TEST(ScriptJson, TheGrammarIsNlohmannsExactly) {
    const char* accepted[] = {
        "0",
        "-0",
        "7",
        "-7",
        "1.0",
        "-0.0",
        "1e2",
        "1E+2",
        "2.5e-3",
        "1e-400",
        "123456789012345678",
        "1234567890123456789",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "99999999999999999999999",
        "true",
        "false",
        "null",
        "\"\"",
        " [ ] ",
        "{}",
        "\xEF\xBB\xBF{}",
        " \t\r\n{ \"a\" : [ 1 , { } , \"x\" ] } \n",
        R"({"a":1,"a":2})",
        R"({"a":{"b":1},"a":[2]})",
        R"(["\"\\\/\b\f\n\r\t\u0000\u00e9\u20AC"])",
        "[[[[[]]]],[]]",
        "\"\x7F\"",
        "\"é猫🐈\"",
    };
    for (const char* text : accepted) {
        auto parsed = parseScriptJson(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        json expected = json::parse(text);
        EXPECT_EQ(parsed->dump(), expected.dump()) << text;
        EXPECT_EQ(parsed->type(), expected.type()) << text;
    }
    const std::string refused[] = {
        "",
        " ",
        "\xEF\xBB\xBF",
        "\xEF{}",
        "{} x",
        "{}{}",
        "01",
        "-01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "1e400",
        "-1e400",
        "[1,]",
        "[,1]",
        "[1 2]",
        "{,}",
        R"({"a" 1})",
        R"({"a":1,})",
        "{1:2}",
        "{'a':1}",
        "nul",
        "truex",
        "True",
        "[",
        "]",
        R"(")",
        R"("\")",
        R"("\x")",
        R"("\u12")",
        R"("\u12G4")",
        R"("\u00")",
        "22\"",
        "\"a\tb\"",
        "\"\x01\"",
        "\"\x1F\"",
        "é",
        "[\"a\"]\xFF",
        std::string("{}\0", 3),
        "\\u0041",
        "[\"\xE4\"\xB8]",
    };
    for (const auto& text : refused)
        EXPECT_FALSE(parseScriptJson(text).has_value()) << text;
}

// Long strings are scanned eight bytes (plain ASCII) or sixteen (other UTF-8) at a time: every
// escape, repair and refusal is checked at each place in a word and in a block, after ASCII, after
// two- and three-byte characters and after a mix, with runs of both kinds after it.
TEST(ScriptJson, EscapesAndStrayBytesAtEveryPlaceInAWord) {
    struct Piece {
        std::string raw;
        std::optional<std::string> decoded;
    };
    const Piece pieces[] = {
        {"\\n", "\n"},
        {"\\\"", "\""},
        {"\\\\", "\\"},
        {"\\/", "/"},
        {"\\u00e9", "é"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\ud800", fffd},
        {"\\udc00x", fffd + "x"},
        {"猫", "猫"},
        {"猫猫猫猫猫", "猫猫猫猫猫"},
        {"\xF0\x9F\x90\x88", "\xF0\x9F\x90\x88"},
        {"\xFF", fffd},
        {"\xE7\x8C", fffd + fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {std::string(1, '\0'), fffd},
        {"\x01", std::nullopt},
        {"\\q", std::nullopt},
        {"\\u00g", std::nullopt},
        {"\\u", std::nullopt},
    };
    for (const auto& piece : pieces) {
        for (const std::string filler : {"a", "é", "猫", "a猫é"}) {
            for (std::size_t count = 0; count * filler.size() <= 40; ++count) {
                std::string before;
                for (std::size_t i = 0; i < count; ++i)
                    before += filler;
                for (const std::string after :
                     {"", "z", "zzzzzzz", "zzzzzzzzz", "猫猫猫猫猫猫猫", "z猫zzzzzzzzzzzzzzzzz"}) {
                    const std::string text = "\"" + before + piece.raw + after + "\"";
                    auto parsed = parseScriptJson(text);
                    // The same text from UTF-16, where it is well-formed, runs through the other
                    // reader's loops for ASCII and three-byte runs.
                    if (unicode::isValidUTF8(text)) {
                        EXPECT_EQ(read(parseScriptJson(utf16(text))), read(parsed)) << text;
                    }
                    if (!piece.decoded) {
                        EXPECT_FALSE(parsed.has_value()) << text;
                        continue;
                    }
                    ASSERT_TRUE(parsed.has_value()) << text;
                    EXPECT_EQ(parsed->get<std::string>(), before + *piece.decoded + after) << text;
                }
            }
        }
    }
}

// Text as a JavaScript engine holds it, in UTF-16, reads as its UTF-8 form does; a lone surrogate
// unit reads as U+FFFD inside a string and is refused outside one.
TEST(ScriptJson, UTF16TextReadsAsItsUTF8Form) {
    const std::string texts[] = {
        R"({"type":"changed","id":"x","text":"会议记录\n第二行 \"q\" a\/b\t\u00e9 🐈","generation":5,"folds":[]})",
        R"("\ud800\ud800\udc00")",
        R"("\ud83d\ude00")",
        R"("\\ud800")",
        "\xEF\xBB\xBF{}",
        " [1, -0, 2.5e3, 1e400] ",
        R"({"a":1,"a":{"b":[true,false,null]}})",
        "123456789012345678901",
        "\"a\tb\"",
        "\"\x01\"",
        "[1,]",
        "{} x",
        "é",
        std::string("\"a\0b\"", 5),
        std::string("[\"a\"]\0", 6),
        "\"" + std::string(5000, 'x') + "猫\\n🐈é\"",
        "",
    };
    for (const auto& text : texts)
        EXPECT_EQ(read(parseScriptJson(utf16(text))), read(parseScriptJson(text))) << text;

    struct Case {
        std::vector<std::uint16_t> units;
        std::optional<std::string> value;
    };
    const std::vector<std::uint16_t> quote = {'"'};
    auto string = [&](std::vector<std::uint16_t> inner) {
        std::vector<std::uint16_t> units = quote;
        units.insert(units.end(), inner.begin(), inner.end());
        units.push_back('"');
        return units;
    };
    const Case cases[] = {
        {string({'a', 0xD800, 'b'}), "a" + fffd + "b"},
        {string({0xDC00}), fffd},
        {string({0xD800}), fffd},
        {string({0xDE00, 0xD83D}), fffd + fffd},
        {string({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
        {string({0xD83D, '\\', 'n'}), fffd + "\n"},
        {string({0xFEFF}), "\xEF\xBB\xBF"},
        {{0xFEFF, '"', 'a', '"'}, "a"},
        {{'[', 0xD800, ']'}, std::nullopt},
        {{' ', 0xFEFF, '1'}, std::nullopt},
        {{'"', 'a'}, std::nullopt},
        {{'"', '\\', '"'}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parseScriptJson(c.units);
        if (!c.value) {
            EXPECT_FALSE(parsed.has_value()) << c.units.size();
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.units.size();
        EXPECT_EQ(parsed->get<std::string>(), *c.value);
    }
}

TEST(ScriptJson, ALargeChangedMessageAndDeepNesting) {
    std::string text;
    while (text.size() < 1024 * 1024)
        text += "这是一行用来测量的文字，Zenmirl \"记事本\"。\t/\n";
    json message = {{"type", "changed"}, {"id", "x"}, {"text", text}, {"generation", 3}};
    auto parsed = parseScriptJson(message.dump());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, message);
    auto fromUTF16 = parseScriptJson(utf16(message.dump()));
    ASSERT_TRUE(fromUTF16.has_value());
    EXPECT_EQ(*fromUTF16, message);

    // Deeper than any stack would allow a recursive reader; nlohmann reads it too.
    constexpr std::size_t depth = 100'000;
    auto deep = parseScriptJson(std::string(depth, '[') + std::string(depth, ']'));
    ASSERT_TRUE(deep.has_value());
    EXPECT_TRUE(deep->is_array());
    EXPECT_FALSE(parseScriptJson(std::string(depth, '[') + std::string(depth - 1, ']')).has_value());
}

} // namespace
} // namespace mirl
