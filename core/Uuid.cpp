#include "core/Uuid.hpp"

#include <array>
#include <uuid/uuid.h>

namespace mirl {

std::string newUUID() {
    uuid_t value;
    uuid_generate_random(value);
    char text[37];
    uuid_unparse_upper(value, text);
    return text;
}

std::string nameBasedUUID(std::string_view name) {
    // The name space of this application's own name-based ids; any fixed UUID will do.
    static const uuid_t space = {0x5a, 0x3e, 0x6d, 0x1c, 0x8f, 0x42, 0x4b, 0x7a,
                                 0x9e, 0x10, 0x2c, 0x64, 0xd1, 0x0b, 0x77, 0x38};
    uuid_t value;
    uuid_generate_sha1(value, space, name.data(), name.size());
    char text[37];
    uuid_unparse_upper(value, text);
    return text;
}

// The form uuid_parse accepts, checked in place: a pass asks this of every note and file name.
namespace {

// Every pass asks this of every note and of every entry of the folder, so a digit is one look-up.
constexpr auto hexDigits = [] {
    std::array<bool, 256> digits{};
    for (char c : std::string_view("0123456789abcdefABCDEF"))
        digits[static_cast<unsigned char>(c)] = true;
    return digits;
}();

} // namespace

bool isUUID(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    bool digits = true;
    for (std::size_t i = 0; i < text.size(); ++i)
        digits &= i == 8 || i == 13 || i == 18 || i == 23 || hexDigits[static_cast<unsigned char>(text[i])];
    return digits;
}

} // namespace mirl
