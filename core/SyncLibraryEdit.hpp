#pragma once

#include "core/DraftLibrary.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The library as one sync pass changes it. Private to the store's sync code.
namespace mirl::sync {

// The notes a pass met, changed so that the pass can be undone: the first change of a note the
// pass met keeps a copy of it as it was, for a pass that stops at its save; an idle pass copies
// nothing. Every change sets `changed`.
class LibraryEdit {
public:
    LibraryEdit(DraftLibrary& library, bool& changed)
        : library(library), changed(changed), metCount_(library.notes.size()), kept_(library.notes.size()),
          importedCount_(library.importedVersions.size()), activeBefore_(library.activeID) {}

    DraftLibrary& library;
    bool& changed;

    const DraftNote& note(std::size_t position) const { return library.notes[position]; }

    // The note at `position`, about to change.
    DraftNote& changing(std::size_t position) {
        changed = true;
        if (position < metCount_ && !kept_[position]) {
            kept_[position] = true;
            originals_.emplace_back(position, library.notes[position]);
        }
        return library.notes[position];
    }

    template <typename Field, typename Value>
    void assign(std::size_t position, Field DraftNote::*field, Value&& value) {
        if (note(position).*field != value) {
            changing(position).*field = std::forward<Value>(value);
        }
    }

    // Copies only when the text differs: an idle pass meets every note's day and name.
    void assignText(std::size_t position, std::optional<std::string> DraftNote::*field,
                    const std::string& value) {
        if (note(position).*field != value) {
            changing(position).*field = value;
        }
    }

    // A note the pass adds (a copy, a note from elsewhere).
    void add(DraftNote note) {
        library.notes.push_back(std::move(note));
        changed = true;
    }

    // Puts the library back as the pass found it: each note it changed as it was, without the notes
    // and imported versions it added, the same note active.
    void undo() {
        for (auto& [position, original] : originals_) {
            library.notes[position] = std::move(original);
        }
        originals_.clear();
        library.notes.erase(library.notes.begin() + static_cast<std::ptrdiff_t>(metCount_),
                            library.notes.end());
        library.importedVersions.resize(importedCount_);
        library.activeID = activeBefore_;
    }

    // Nothing is undone from here on: the copies give their memory back.
    void keepEverything() { decltype(originals_)().swap(originals_); }

private:
    std::size_t metCount_;
    std::vector<bool> kept_;
    std::vector<std::pair<std::size_t, DraftNote>> originals_;
    std::size_t importedCount_;
    std::string activeBefore_;
};

} // namespace mirl::sync
