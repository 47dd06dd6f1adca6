#pragma once

#include <string>
#include <string_view>

namespace mirl {

// A new random UUID as 36 upper-case characters.
std::string newUUID();

// Whether the text is a UUID in the 8-4-4-4-12 form, in any letter case.
bool isUUID(std::string_view text);

} // namespace mirl
