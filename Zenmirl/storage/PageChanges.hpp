#pragma once

#include "core/DraftLibrary.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace zenmirl {

// What a sync pass's merge changed of what the page shows. The page's tabs read a note's id, text,
// generation and folds, whether it is closed, missing or deleted, and the active note; a merge
// changes only notes the pass brings, and adds notes (copies, notes from elsewhere) at the end.
class PageChanges {
public:
    // Before the merge: the live library (with every typed change the merge is to see), and the
    // library the merge takes in.
    PageChanges(const mirl::DraftLibrary& live, const mirl::DraftLibrary& synced);

    // After it: the notes that are new or whose shown fields changed, with the active note, in the
    // library's JSON form without the fields the page does not read; nullopt when the page has
    // nothing to learn.
    std::optional<std::string> after(const mirl::DraftLibrary& merged) const;

private:
    std::set<std::string, std::less<>> liveIDs_;
    // The live notes that the pass brought otherwise than the page shows them, as they were.
    std::map<std::string, mirl::DraftNote, std::less<>> before_;
};

} // namespace zenmirl
