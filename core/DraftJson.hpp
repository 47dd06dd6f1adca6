#pragma once

#include "core/DraftLibrary.hpp"
#include "core/Json.hpp"

#include <string>
#include <string_view>
#include <vector>

// The JSON form of the note records, as the recovery file and the page's load call carry it.
namespace mirl {

// Exact bytes: keys in ascending byte order, compact, absent optionals left out.
std::string encodeLibrary(const DraftLibrary& library);
void writeFolds(JsonWriter& out, const std::vector<DraftFold>& folds);

// Strict decoding: required keys present, every value of its exact JSON type, null optionals
// absent, unknown keys ignored. Any failure throws the decode error (decodeCategory()) naming
// where it happened; nothing is partly decoded.
DraftLibrary decodeLibrary(std::string_view bytes);
std::vector<DraftFold> decodeFolds(const nlohmann::json& value);

} // namespace mirl
