#pragma once

#include "core/DraftNote.hpp"

#include <optional>
#include <string>
#include <vector>

namespace mirl {

// All notes in tab order, including closed, missing and deleted ones, plus which one is active.
// A library made with no arguments is the empty library.
struct DraftLibrary {
    std::vector<DraftNote> notes;
    // The note the editor shows; empty until a first note exists.
    std::string activeID;
    // "noteID:versionID" keys of conflicting file versions already turned into notes.
    std::vector<std::string> importedVersions;
    // Path of the sync folder last reconciled with; absent before the first successful sync.
    std::optional<std::string> syncedFolder;
    // FileSystem::identity of that folder at the last pass that reached it.
    std::optional<std::string> syncedFolderIdentity;

    bool operator==(const DraftLibrary&) const = default;
};

} // namespace mirl
