#include "core/DroppedFiles.hpp"

#include "core/ConflictFileDrive.hpp"
#include "core/DraftFileIndex.hpp"

#include <algorithm>

namespace mirl {

namespace {

bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// TITLE_YYYYMMDD.txt or TITLE_YYYYMMDD_N.txt, as the library names its notes' files.
bool namedAsANoteFile(std::string_view name) {
    std::string_view stem = name.substr(0, name.size() - 4);
    std::size_t underscore = stem.rfind('_');
    if (underscore != std::string_view::npos && underscore + 9 != stem.size() &&
        digits(stem.substr(underscore + 1))) {
        stem = stem.substr(0, underscore);
        underscore = stem.rfind('_');
    }
    return underscore != std::string_view::npos && underscore + 9 == stem.size() &&
           digits(stem.substr(underscore + 1));
}

} // namespace

bool takenInAsNote(std::string_view name) {
    // A name that begins with "~" is a lock or a temporary of a program that writes beside it.
    return validName(name) && name.size() > 4 && !name.starts_with('~') && !conflictFileOriginal(name) &&
           !namedAsANoteFile(name);
}

} // namespace mirl
