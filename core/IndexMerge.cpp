#include "core/IndexMerge.hpp"

#include <algorithm>
#include <map>

namespace mirl::sync {

namespace {

std::string encodedRecord(const DraftFileRecord& record) {
    DraftFileIndex one;
    one.notes.emplace("", record);
    return encodeIndex(one);
}

} // namespace

const DraftFileRecord& laterRecord(const DraftFileRecord& a, const DraftFileRecord& b) {
    if (a.changed != b.changed) {
        // An absent stamp orders before every present one.
        return a.changed < b.changed ? b : a;
    }
    if (a == b) {
        return a;
    }
    // Between equal stamps (records written before stamps, most often) the deletion survives, as
    // it did when an index met another.
    if (a.isTombstone() != b.isTombstone()) {
        return a.isTombstone() ? a : b;
    }
    return encodedRecord(a) < encodedRecord(b) ? b : a;
}

DraftFileIndex mergedIndexes(const DraftFileIndex& a, const DraftFileIndex& b) {
    DraftFileIndex merged = a;
    for (const auto& [id, record] : b.notes) {
        auto [at, added] = merged.notes.try_emplace(id, record);
        if (!added && &laterRecord(at->second, record) == &record) {
            at->second = record;
        }
    }
    return merged;
}

std::optional<RecordStamp> latestStamp(const DraftFileIndex& index) {
    std::optional<RecordStamp> latest;
    for (const auto& [id, record] : index.notes) {
        if (record.changed && (!latest || *latest < *record.changed)) {
            latest = record.changed;
        }
    }
    return latest;
}

RecordStamp nextStamp(const std::optional<RecordStamp>& seen, std::chrono::system_clock::time_point now,
                      const std::string& writer) {
    const std::int64_t wall =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (!seen || seen->time < wall) {
        return {std::max<std::int64_t>(wall, 0), 0, writer};
    }
    return {seen->time, seen->count + 1, writer};
}

std::vector<std::string> separateCollidingNames(
    DraftFileIndex& index, NameKeys& keys,
    const std::function<std::string(const std::string& wanted, const DraftFileRecord& own)>& available,
    const std::function<RecordStamp()>& stamp) {
    std::map<std::string, std::vector<std::string>> byKey;
    for (const auto& [id, record] : index.notes) {
        byKey[keys.of(record.fileName)].push_back(id);
    }
    std::vector<std::string> moved;
    for (auto& [key, ids] : byKey) {
        if (ids.size() < 2) {
            continue;
        }
        // The ids come in ascending order, so a stable sort leaves the smaller id first among
        // equal stamps.
        std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
            return index.notes.at(a).changed < index.notes.at(b).changed;
        });
        for (std::size_t i = 1; i < ids.size(); ++i) {
            moved.push_back(ids[i]);
        }
    }
    std::sort(moved.begin(), moved.end());
    for (const std::string& id : moved) {
        DraftFileRecord& record = index.notes.at(id);
        record.fileName = available(record.fileName, record);
        record.changed = stamp();
    }
    return moved;
}

} // namespace mirl::sync
