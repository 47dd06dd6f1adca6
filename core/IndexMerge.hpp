#pragma once

#include "core/DraftFileIndex.hpp"
#include "core/SyncIndexFile.hpp"
#include "core/TakenNames.hpp"

// How versions of the sync folder's index become one. Private to the store's sync code.
namespace mirl::sync {

// Takes another version of the index (a sync engine's conflict version of it) into the pass's
// records: each record of a note the records lack, unless its name is taken already; among
// colliding names the first met wins. `other` must hold only valid records.
void mergeIndexVersion(PassIndex& index, TakenNames& taken, NameKeys& keys, DraftFileIndex other);

} // namespace mirl::sync
