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
// One note's object, exactly as encodeLibrary writes it among the notes.
std::string encodeNote(const DraftNote& note);
// The same bytes as encodeLibrary, with each note's object given already encoded (encodeNote of
// the note at the same place), so that a library of many notes of which one changed is written
// without encoding the others again.
// Writes into `out`, replacing what it held; its room is kept from one call to the next, so that a
// large library is not faulted into fresh memory at every write.
void encodeLibrary(const DraftLibrary& library, const std::vector<std::string_view>& encodedNotes,
                   std::string& out);
// What encodeLibrary writes before the first note's object and after the last one's: the notes'
// objects, joined by commas, go between the two.
struct LibraryFrame {
    std::string head;
    std::string tail;
};
LibraryFrame encodeFrame(const DraftLibrary& library);
void writeFolds(JsonWriter& out, const std::vector<DraftFold>& folds);

// Strict decoding: required keys present, every value of its exact JSON type, null optionals
// absent, unknown keys ignored. Any failure throws the decode error (decodeCategory()) naming
// where it happened; nothing is partly decoded.
DraftLibrary decodeLibrary(std::string_view bytes);
// One note's object, as encodeNote writes it.
DraftNote decodeNote(std::string_view bytes);
std::vector<DraftFold> decodeFolds(const nlohmann::json& value);

} // namespace mirl
