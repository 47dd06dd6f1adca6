#include "core/SyncConflictIntake.hpp"

#include "core/IndexMerge.hpp"
#include "core/LineMerge.hpp"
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

bool ConflictIntake::anyNoteHolds(std::string_view text) const {
    const auto& notes = notes_.library.notes;
    return std::any_of(notes.begin(), notes.end(), [&](const DraftNote& candidate) {
        return !candidate.deleted.value_or(false) && candidate.text == text;
    });
}

std::string ConflictIntake::versionKey(std::size_t position, const CloudDrive::Version& version) const {
    return notes_.note(position).id + ":" + version.persistentIdentifier;
}

bool ConflictIntake::imported(const std::string& key) const {
    const auto& keys = notes_.library.importedVersions;
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool ConflictIntake::hasNewNoteVersions(std::size_t position, const std::string& name) {
    for (const CloudDrive::Version& version : cloud_.unresolvedConflictVersions(folder_ / name)) {
        if (!view_.taken().recordUses(view_.key(version.location.filename().string())) &&
            !imported(versionKey(position, version))) {
            return true;
        }
    }
    return false;
}

// Only a base that differs from both texts is one both grew from: a note that still holds it, or
// a version that is it, may be the other side of a conflict whose base this machine never had.
// The file's text before the first merge into it goes where the drive keeps discarded versions,
// as the version itself does once resolved; a drive that keeps none leaves the two apart.
bool ConflictIntake::mergedIntoNote(std::size_t position, const std::string& name,
                                    const std::optional<std::string>& base, const std::string& text) {
    const DraftNote& current = notes_.note(position);
    if (!base || !current.syncedText || *base == current.text || *base == text) {
        return false;
    }
    std::optional<std::string> merged = mergeLines(*base, current.text, text);
    if (!merged) {
        return false;
    }
    if (*merged == current.text) {
        return true;
    }
    if (setAsideFor_ != position) {
        if (!cloud_.setAside(folder_ / name, *current.syncedText)) {
            return false;
        }
        setAsideFor_ = position;
    }
    DraftNote& changing = notes_.changing(position);
    changing.text = std::move(*merged);
    changing.folds.reset();
    return true;
}

bool ConflictIntake::takeInFormerFile(std::size_t position, const std::string& name,
                                      const std::string& former, const std::optional<std::string>& base) {
    std::string text;
    try {
        text = readNote(folder_, former, view_.files());
    } catch (NoteFileProblem& problem) {
        unavailable_.push_back(
            {notes_.note(position).id, std::move(problem.name), std::move(problem.reason)});
        return true;
    }
    // Named by its content too: another edit that comes back under the same name is another version.
    const CloudDrive::Version version{"former:" + former + ":" + textFingerprint(text), folder_ / former};
    std::string key = versionKey(position, version);
    if (imported(key)) {
        resolve(version);
        return false;
    }
    const std::string copyID = nameBasedUUID(key);
    // `base` may be a field of a note, which a note added here moves.
    const std::optional<std::string> kept = base; // NOLINT(performance-unnecessary-copy-initialization)
    if (!anyNoteHolds(text) && !mergedIntoNote(position, name, kept, text) && !hasNote(copyID)) {
        DraftNote copy = makeNote_(copyID);
        copy.text = std::move(text);
        notes_.library.notes.push_back(std::move(copy));
    }
    notes_.library.importedVersions.push_back(std::move(key));
    notes_.changed = true;
    return true;
}

bool ConflictIntake::takeInNoteVersions(std::size_t position, const std::string& name,
                                        const std::optional<std::string>& base) {
    bool keepsName = false;
    // `base` may be a field of a note, which the notes added here move: it is copied, once a
    // version is met.
    std::optional<std::optional<std::string>> kept;
    for (const CloudDrive::Version& version : cloud_.unresolvedConflictVersions(folder_ / name)) {
        ++versionsMet_;
        if (!kept) {
            kept = base;
        }
        // A note file of the index is never a version, whatever its name looks like.
        if (view_.taken().recordUses(view_.key(version.location.filename().string()))) {
            continue;
        }
        std::string key = versionKey(position, version);
        if (imported(key)) {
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
            unavailable_.push_back(
                {notes_.note(position).id, version.location.filename().string(), reasonFor(error), true});
            keepsName = true;
            continue;
        }
        const std::string copyID = nameBasedUUID(key);
        if (!anyNoteHolds(text) && !mergedIntoNote(position, name, *kept, text) && !hasNote(copyID)) {
            DraftNote copy = makeNote_(copyID);
            copy.text = std::move(text);
            notes_.library.notes.push_back(std::move(copy));
        }
        notes_.library.importedVersions.push_back(std::move(key));
        notes_.changed = true;
        keepsName = true;
    }
    return keepsName;
}

} // namespace mirl::sync
