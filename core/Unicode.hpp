#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode text rules through ICU. Text is UTF-8 throughout; ill-formed bytes are handled as the
// replacement character U+FFFD where a rule has to look at them.
namespace mirl::unicode {

bool isValidUTF8(std::string_view text);

// Normalization Forms C and D.
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

// Full case folding (the default mappings, not the Turkic ones).
std::string caseFolded(std::string_view text);

// Full lower-casing with the root locale's rules (so "ẞ" becomes "ß" and "İ" becomes "i̇").
std::string lowercased(std::string_view text);

// The byte length of the first `count` grapheme clusters of `text` (all of it when it has fewer).
std::size_t graphemePrefixLength(std::string_view text, std::size_t count);

// The byte offset at which the last grapheme cluster of `text` begins (0 for empty text).
std::size_t lastGraphemeStart(std::string_view text);

} // namespace mirl::unicode
