// Any UTF-8 text as a note: the file name it suggests is a valid note-file name of valid UTF-8,
// and the name key is a caseless key: the same for the text lower-cased, for its decomposed and
// composed forms, and a fixed point of itself. (Upper case is no such case: the dotless ı
// upper-cases to I, which folds to i.)
#include "core/DraftFileIndex.hpp"
#include "core/DraftNote.hpp"
#include "core/Unicode.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!mirl::unicode::isValidUTF8(text))
        return 0;
    mirl::DraftNote note;
    note.text = std::string(text);
    note.createdDay = "20250301";
    const std::string name = note.suggestedFileName();
    if (!mirl::validName(name) || !mirl::unicode::isValidUTF8(name))
        std::abort();
    const std::string key = mirl::nameKey(text);
    if (mirl::nameKey(key) != key || mirl::nameKey(mirl::unicode::lowercased(text)) != key ||
        mirl::nameKey(mirl::unicode::nfd(text)) != key || mirl::nameKey(mirl::unicode::nfc(text)) != key)
        std::abort();
    return 0;
}
