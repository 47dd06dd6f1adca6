#pragma once

#include "core/DraftFileIndex.hpp"
#include "core/TakenNames.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How versions of the sync folder's index become one. Private to the store's sync code.
//
// Every machine rewrites the one index file, so two machines that both write it between syncs make
// a sync engine conflict of the whole index, and what the engine delivers then (the winning index,
// its conflict versions, another machine's index put in place during a pass) is merged record by
// record. Each record carries the stamp of its last change (RecordStamp), and of two records of one
// note the later one wins: a rename, a tombstone or a new record in any version survives unless a
// later change of that note supersedes it. The choice is a maximum in one total order, so merging
// is commutative, associative and idempotent, and every machine that meets the same versions, in
// whatever order, gets the same records.
namespace mirl::sync {

// Of two records of one note, the one that wins: the later stamp (a record without one is older
// than any stamped one); between equal stamps a tombstone, then the greater encoding, so that the
// order is total.
const DraftFileRecord& laterRecord(const DraftFileRecord& a, const DraftFileRecord& b);

// Every note of either index with the record that wins (laterRecord).
DraftFileIndex mergedIndexes(const DraftFileIndex& a, const DraftFileIndex& b);

// The latest stamp of any record of the index, if any has one.
std::optional<RecordStamp> latestStamp(const DraftFileIndex& index);

// The stamp of a change made now by `writer`, after every change the writer has seen (`seen`).
RecordStamp nextStamp(const std::optional<RecordStamp>& seen, std::chrono::system_clock::time_point now,
                      const std::string& writer);

// Records of different notes whose fileNames share a name key after a merge (two machines gave
// their notes one name offline): the record of the earlier change keeps the name (between equal
// stamps, the smaller id); each other one gets the first free name from its own (`available`,
// given the record that asks) and a stamp from `stamp`; a pending rename of it then ends at the new
// name. Returns the ids whose names moved, in id order.
std::vector<std::string> separateCollidingNames(
    DraftFileIndex& index, NameKeys& keys,
    const std::function<std::string(const std::string& wanted, const DraftFileRecord& own)>& available,
    const std::function<RecordStamp()>& stamp);

} // namespace mirl::sync
