#pragma once

#include <string_view>

namespace mirl {

// Whether a file of this name that a user put into the sync folder becomes a note: a plain-text
// file (".txt") that is not hidden, not a sync engine's conflict file, and not one of the files
// that engines and editors keep for a while beside the ones they write (Syncthing's
// "~syncthing~NAME.tmp", Office's "~$NAME", Emacs's ".#NAME", swap and backup files, which end
// otherwise or are hidden). A name of the form the library gives its notes' files (TITLE_YYYYMMDD.txt,
// TITLE_YYYYMMDD_N.txt) is not one either: the sync engine may bring another machine's note file
// before the index that names it, which then makes it that machine's note. Only the name is looked
// at: whether the file is a regular file, and whether the index knows the name, is the caller's.
bool takenInAsNote(std::string_view name);

} // namespace mirl
