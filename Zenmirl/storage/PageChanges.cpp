// A pass that changed only what the page does not show (a note file written, its name, the text
// last synced) sends nothing to the page, and one that did sends those notes, not the library.
#include "Zenmirl/storage/PageChanges.hpp"

#include "core/DraftJson.hpp"

#include <unordered_map>

namespace zenmirl {

namespace {

bool shownAlike(const mirl::DraftNote& a, const mirl::DraftNote& b) {
    return a.generation == b.generation && a.closed == b.closed && a.fileMissing == b.fileMissing &&
           a.deleted == b.deleted && a.folds == b.folds && a.text == b.text;
}

// The note as the page reads it.
mirl::DraftNote shownPart(const mirl::DraftNote& note) {
    mirl::DraftNote shown;
    shown.id = note.id;
    shown.text = note.text;
    shown.closed = note.closed;
    shown.generation = note.generation;
    shown.folds = note.folds;
    shown.fileMissing = note.fileMissing;
    shown.deleted = note.deleted;
    return shown;
}

} // namespace

PageChanges::PageChanges(const mirl::DraftLibrary& live, const mirl::DraftLibrary& synced) {
    // A library may hold an id twice; the merge and the page both go by the first.
    std::unordered_map<std::string_view, const mirl::DraftNote*> first;
    first.reserve(live.notes.size());
    for (const mirl::DraftNote& note : live.notes) {
        first.emplace(note.id, &note);
        liveIDs_.insert(note.id);
    }
    for (const mirl::DraftNote& note : synced.notes) {
        auto found = first.find(note.id);
        if (found != first.end() && !shownAlike(*found->second, note))
            before_.emplace(note.id, shownPart(*found->second));
    }
}

std::optional<std::string> PageChanges::after(const mirl::DraftLibrary& merged) const {
    mirl::DraftLibrary changed;
    changed.activeID = merged.activeID;
    std::set<std::string_view> seen;
    for (const mirl::DraftNote& note : merged.notes) {
        if (!seen.insert(note.id).second)
            continue;
        auto before = before_.find(note.id);
        if (!liveIDs_.contains(note.id) || (before != before_.end() && !shownAlike(before->second, note)))
            changed.notes.push_back(shownPart(note));
    }
    if (changed.notes.empty())
        return std::nullopt;
    return mirl::encodeLibrary(changed);
}

} // namespace zenmirl
