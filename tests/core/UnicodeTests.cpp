/*
 * Checks the unicode helpers on literal UTF-8 text: validation, NFC, lower-casing and grapheme
 * boundaries. In the grapheme tests the limit passed in counts clusters, while the results are
 * byte offsets.
 */
#include "core/Unicode.hpp"

#include <gtest/gtest.h>

namespace mirl {
namespace {

TEST(Unicode, ValidUTF8) {
    // A std::string with an explicit length keeps the text after an embedded NUL, which a plain
    // literal would lose.
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"猫 é 🐈 \U0010FFFF", true},
        {std::string("nul\0inside", 10), true},
        {"\xc0\xaf", false},             // overlong "/"
        {"\xe0\x80\xaf", false},         // overlong, three bytes
        {"\xed\xa0\x80", false},         // a surrogate
        {"\xf4\x90\x80\x80", false},     // past U+10FFFF
        {"\xe7\x8c", false},             // cut short
        {"caf\xe9", false},              // Latin-1
        {"\x80", false},                 // a lone continuation byte
        {"\xf0\x9f\x90\x88\x88", false}, // one continuation too many
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicode::isValidUTF8(c.text), c.valid) << c.text;
}

TEST(Unicode, NormalisationAndFullLowerCasing) {
    EXPECT_EQ(unicode::nfc("e\u0301"), "\u00e9");
    EXPECT_EQ(unicode::nfc("\u212b"), "\u00c5");
    EXPECT_EQ(unicode::nfc("会议e\u0301"), "会议\u00e9");
    EXPECT_EQ(unicode::nfc("会议记录"), "会议记录");
    EXPECT_EQ(unicode::lowercased("Note.TXT"), "note.txt");
    EXPECT_EQ(unicode::lowercased("\u1e9e"), "\u00df");
    // One code point may become two: U+0130 takes two bytes and its result three, so lower-casing
    // can lengthen text.
    EXPECT_EQ(unicode::lowercased("\u0130"), "i\u0307");
    // The capital sigma ends the word, so it becomes the final form ς, not σ.
    EXPECT_EQ(unicode::lowercased("ΟΔΟΣ"), "οδος");
}

TEST(Unicode, GraphemeClusters) {
    const std::string family = "👩‍👩‍👧‍👦";
    // Four emoji of four bytes and three joiners of three bytes form one cluster of 25 bytes.
    EXPECT_EQ(unicode::graphemePrefixLength(family + "ab", 1), family.size());
    EXPECT_EQ(unicode::graphemePrefixLength("\r\nx", 1), 2u);
    EXPECT_EQ(unicode::graphemePrefixLength("e\u0301x", 1), 3u);
    EXPECT_EQ(unicode::graphemePrefixLength("abc", 10), 3u);
    // A mark or a LF right after an ASCII prefix still belongs to its last cluster.
    EXPECT_EQ(unicode::graphemePrefixLength("abcdefghij\u0301k", 10), 12u);
    // CR LF counts as the fourth cluster, giving 3 + 2 = 5 bytes.
    EXPECT_EQ(unicode::graphemePrefixLength("abc\r\nd", 4), 5u);
    EXPECT_EQ(unicode::graphemePrefixLength("abcdef", 3), 3u);
    EXPECT_EQ(unicode::graphemePrefixLength("", 3), 0u);
    // The last cluster starts right after "ab", not at the family's last emoji.
    EXPECT_EQ(unicode::lastGraphemeStart("ab" + family), 2u);
    EXPECT_EQ(unicode::lastGraphemeStart(""), 0u);
}

} // namespace
} // namespace mirl
