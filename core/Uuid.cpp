#include "core/Uuid.hpp"

#include <uuid/uuid.h>

namespace mirl {

std::string newUUID() {
    uuid_t value;
    uuid_generate_random(value);
    char text[37];
    uuid_unparse_upper(value, text);
    return text;
}

bool isUUID(std::string_view text) {
    // uuid_parse reads a C string: the length check keeps an embedded NUL from cutting it short.
    if (text.size() != 36)
        return false;
    std::string terminated(text);
    uuid_t value;
    return uuid_parse(terminated.c_str(), value) == 0;
}

} // namespace mirl
