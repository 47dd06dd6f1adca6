#include "core/IndexMerge.hpp"

namespace mirl::sync {

void mergeIndexVersion(PassIndex& index, TakenNames& taken, NameKeys& keys, DraftFileIndex other) {
    for (auto& [id, record] : other.notes) {
        if (index.records.notes.contains(id)) {
            continue;
        }
        if (!taken.recordUses(keys.of(record.fileName))) {
            if (record.previousFileName) {
                taken.claim(*record.previousFileName);
            }
            index.add(id, std::move(record), taken);
        }
    }
}

} // namespace mirl::sync
