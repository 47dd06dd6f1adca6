#include "core/SyncConflictIntake.hpp"

#include "core/IndexMerge.hpp"
#include "core/StoreError.hpp"
#include "core/Unicode.hpp"
#include "core/Uuid.hpp"

#include <algorithm>
#include <optional>

namespace mirl::sync {

void ConflictIntake::takeInIndexVersions() {
    indexVersions_.clear();
    std::optional<DraftFileIndex> merged;
    for (CloudDrive::Version& version : cloud_.unresolvedConflictVersions(indexURL_)) {
        DraftFileIndex other;
        try {
            other = decodeIndex(cloud_.read(version));
        } catch (const std::system_error& error) {
            unusableIndexVersion(version, error.code() == std::errc::illegal_byte_sequence
                                              ? reasonFor(error)
                                              : "is not a readable copy of the index");
            continue;
        }
        // Any of its records may win, so all of them must be sound: a name from a version names
        // the file the pass writes.
        const bool valid = std::all_of(other.notes.begin(), other.notes.end(), [&](const auto& entry) {
            return validRecord(entry.first, entry.second);
        });
        if (!valid) {
            unusableIndexVersion(version, "holds a record that is not valid");
            continue;
        }
        merged = mergedIndexes(merged ? *merged : index_.records, other);
        indexVersions_.push_back(std::move(version));
    }
    if (!merged || *merged == index_.records) {
        return;
    }
    index_.records = std::move(*merged);
    index_.mergedIn();
    view_.recountNames(index_.records);
    const std::vector<std::string> moved = separateCollidingNames(
        index_.records, view_.keys(),
        [&](const std::string& wanted, const DraftFileRecord& own) {
            return view_.taken().available(wanted, &own);
        },
        [&] { return index_.tick(); });
    if (!moved.empty()) {
        view_.recountNames(index_.records);
    }
}

void ConflictIntake::unusableIndexVersion(const CloudDrive::Version& version, std::string reason) {
    unavailable_.push_back({"", version.location.filename().string(), std::move(reason), true});
}

void ConflictIntake::resolveIndexVersions() {
    for (const CloudDrive::Version& version : indexVersions_) {
        resolve(version);
    }
}

void ConflictIntake::resolve(const CloudDrive::Version& version) {
    try {
        cloud_.resolve(version);
    } catch (const std::system_error&) {
    }
}

bool ConflictIntake::hasNote(std::string_view id) const {
    const auto& notes = notes_.library.notes;
    return std::any_of(notes.begin(), notes.end(),
                       [&](const DraftNote& candidate) { return candidate.id == id; });
}

bool ConflictIntake::takeInNoteVersions(std::size_t position, const std::string& name) {
    const std::string id = notes_.note(position).id;
    bool keepsName = false;
    for (const CloudDrive::Version& version : cloud_.unresolvedConflictVersions(folder_ / name)) {
        ++versionsMet_;
        // A note file of the index is never a version, whatever its name looks like.
        if (view_.taken().recordUses(view_.key(version.location.filename().string()))) {
            continue;
        }
        std::string versionKey = id + ":" + version.persistentIdentifier;
        auto& imported = notes_.library.importedVersions;
        if (std::find(imported.begin(), imported.end(), versionKey) != imported.end()) {
            resolve(version);
            continue;
        }
        std::string text;
        try {
            text = cloud_.read(version);
            if (!unicode::isValidUTF8(text)) {
                throw systemError(EILSEQ, "conflict version is not UTF-8: " + name);
            }
        } catch (const std::system_error& error) {
            unavailable_.push_back({id, version.location.filename().string(), reasonFor(error), true});
            keepsName = true;
            continue;
        }
        const std::string copyID = nameBasedUUID(versionKey);
        if (text != notes_.note(position).text && !hasNote(copyID)) {
            DraftNote copy = makeNote_(copyID);
            copy.text = std::move(text);
            notes_.library.notes.push_back(std::move(copy));
        }
        imported.push_back(std::move(versionKey));
        notes_.changed = true;
        keepsName = true;
    }
    return keepsName;
}

} // namespace mirl::sync
