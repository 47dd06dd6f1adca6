#pragma once

#include "core/DraftStore.hpp"

#include <filesystem>

namespace zenmirl::store {

// A recycling function that moves a note file into `folder` (created when missing), keeping its
// name, or, when that is taken there, "stem (2).txt", "stem (3).txt", ... Never replaces a file.
// Throws the error of the move.
mirl::Recycle recycleInto(std::filesystem::path folder);

// A recycling function that moves a note file into the desktop trash (the freedesktop.org trash
// through GIO). Throws EIO with GIO's message when the file cannot be trashed.
mirl::Recycle recycleToDesktopTrash();

} // namespace zenmirl::store
