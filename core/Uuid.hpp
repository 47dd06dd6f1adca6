#pragma once

#include <string>
#include <string_view>

namespace mirl {

// A new random UUID as 36 upper-case characters.
std::string newUUID();

// The UUID (version 5, upper case) that `name` stands for: the same name gives the same UUID on
// every machine, so a note made from the same outside version by two machines is one note.
std::string nameBasedUUID(std::string_view name);

// Whether the text is a UUID in the 8-4-4-4-12 form, in any letter case.
bool isUUID(std::string_view text);

} // namespace mirl
