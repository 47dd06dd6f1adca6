#pragma once

#include "core/DraftFileIndex.hpp"
#include "core/FileSystem.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The names a note may not be given, kept as one set for a whole sync pass. Private to the store,
// like DraftFileIndex.hpp.
namespace mirl {

// Hashing for maps of strings that are looked up by string_view without making a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
template <typename Value> using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// Name keys of names met before: a key costs two ICU calls for a name that is not ASCII, and a
// pass meets the same names every time.
class NameKeys {
public:
    std::string of(std::string_view name);

private:
    TextMap<std::string> known_;
};

// Every name key that the index's records (tombstones included) and the folder's entries claim,
// with a download placeholder claiming the name it stands for. The pass reports each record and
// file it changes, so that choosing a name never lists the folder again.
class TakenNames {
public:
    TakenNames(const DraftFileIndex& index, const std::vector<FolderEntry>& entries, NameKeys& keys);

    // A record's fileName or previousFileName came or went.
    void claim(std::string_view name) { ++records_[keys_.of(name)]; }
    void release(std::string_view name);
    // A file came into the folder, or left it.
    void fileAdded(std::string_view name) { ++files_[keys_.of(name)]; }
    void fileRemoved(std::string_view name);

    // Whether some record uses this key, or one other than `own` (whose fileName has `ownKey`) does.
    bool recordUses(const std::string& key) const { return count(records_, key) > 0; }
    bool otherRecordUses(const std::string& key, const DraftFileRecord& own, const std::string& ownKey);

    // availableName's answer for the note whose record is `own` (null when it has none).
    std::string available(const std::string& wanted, const DraftFileRecord* own);

    // Gives back the memory of a pass that chooses no more names and takes none.
    void clear() {
        Counts().swap(records_);
        Counts().swap(files_);
        decltype(firstFree_)().swap(firstFree_);
    }

private:
    using Counts = std::unordered_map<std::string, int>;
    static int count(const Counts& counts, const std::string& key);
    void forget(Counts& counts, const std::string& key);
    bool claimed(const std::string& key) const { return count(records_, key) > 0 || count(files_, key) > 0; }

    NameKeys& keys_;
    Counts records_;
    Counts files_;
    // Per key of "stem_": the lowest suffix from which no smaller one is free. Claims only move it
    // up; anything given back forgets it.
    std::unordered_map<std::string, int> firstFree_;
};

} // namespace mirl
