#include "core/DraftFileIndex.hpp"
#include "core/DraftStore.hpp"
#include "core/IndexMerge.hpp"
#include "core/StoreError.hpp"
#include "core/SyncCache.hpp"
#include "core/Uuid.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace mirl {
namespace fs = std::filesystem;

namespace {

// Where each id first occurs, so that a merge of many notes looks each one up once. The ids are
// viewed where they are: the library must not move its notes while the map is in use.
std::unordered_map<std::string_view, std::size_t> positionsByID(const DraftLibrary& library) {
    std::unordered_map<std::string_view, std::size_t> positions;
    positions.reserve(library.notes.size());
    for (std::size_t i = 0; i < library.notes.size(); ++i)
        positions.emplace(library.notes[i].id, i);
    return positions;
}

// Copies only what differs: a merge meets every note, and most come back as they went.
template <typename Field> void assignIfChanged(Field& field, const Field& value) {
    if (field != value)
        field = value;
}

std::vector<std::string> sortedUnion(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::set<std::string> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    return {all.begin(), all.end()};
}

} // namespace

// Merging keeps both what the sync found and what was typed meanwhile; where the two disagree the
// live note keeps the typed text and the other text goes into a copy, so nothing is dropped.
void DraftStore::merge(const DraftLibrary& synced, const DraftLibrary& baseline, Write write) {
    auto edited = library_.edit();
    DraftLibrary& library = *edited;
    // Each synced note adds at most one note (itself or a copy), so the live ids stay where they are.
    library.notes.reserve(library.notes.size() + synced.notes.size());
    std::unordered_map<std::string_view, std::size_t> livePositions = positionsByID(library);
    const std::unordered_map<std::string_view, std::size_t> basePositions = positionsByID(baseline);
    for (const DraftNote& syncedNote : synced.notes) {
        auto position = livePositions.find(syncedNote.id);
        if (position == livePositions.end()) {
            livePositions.emplace(syncedNote.id, library.notes.size());
            library.notes.push_back(syncedNote);
            continue;
        }
        DraftNote* live = &library.notes[position->second];
        auto basePosition = basePositions.find(syncedNote.id);
        const DraftNote* base =
            basePosition == basePositions.end() ? nullptr : &baseline.notes[basePosition->second];
        if (live->deleted.value_or(false)) {
            // The pass brought back a note deleted here before it began, because another machine
            // had changed it: it comes back as the pass left it.
            if (!syncedNote.deleted.value_or(false) && base && base->deleted.value_or(false)) {
                *live = syncedNote;
            }
            continue;
        }
        std::optional<DraftNote> copy;
        bool copyBecomesActive = false;
        if (syncedNote.deleted.value_or(false) || syncedNote.fileMissing.value_or(false)) {
            const bool untouched = base && live->text == base->text;
            if (!untouched) {
                copy = newNote(newUUID(), live->text);
                copyBecomesActive = library.activeID == live->id;
            }
            live->deleted = syncedNote.deleted;
            live->fileMissing = syncedNote.fileMissing;
        } else {
            if (live->generation == syncedNote.generation) {
                if (live->text != syncedNote.text) {
                    live->folds.reset();
                    live->text = syncedNote.text;
                }
            } else if (!(base && syncedNote.text == base->text) && syncedNote.text != live->text) {
                copy = newNote(newUUID(), syncedNote.text);
            }
            assignIfChanged(live->syncedText, syncedNote.syncedText);
            assignIfChanged(live->sharedText, syncedNote.sharedText);
            assignIfChanged(live->fileName, syncedNote.fileName);
            live->fileMissing = syncedNote.fileMissing;
            if (syncedNote.createdDay) {
                assignIfChanged(live->createdDay, syncedNote.createdDay);
            }
        }
        if (copy) {
            if (copyBecomesActive) {
                library.activeID = copy->id;
            }
            library.notes.push_back(std::move(*copy));
        }
    }
    if (library.activeID == baseline.activeID) {
        library.activeID = synced.activeID;
    }
    library.importedVersions = sortedUnion(library.importedVersions, synced.importedVersions);
    library.syncedFolder = synced.syncedFolder;
    library.syncedFolderIdentity = synced.syncedFolderIdentity;
    ensureActiveNote();
    if (write == Write::now)
        persist();
}

std::optional<fs::path> DraftStore::noteFile(std::string_view id) const {
    for (const DraftNote& note : library().notes) {
        if (note.id != id || note.deleted.value_or(false))
            continue;
        if (!folder || !note.fileName || !validName(*note.fileName))
            return std::nullopt;
        return *folder / *note.fileName;
    }
    return std::nullopt;
}

void DraftStore::trash(std::string_view id, std::int64_t generation,
                       const std::optional<std::string>& expectedName, const Recycle& recycle) {
    const std::optional<std::size_t> position = findNote(id);
    const DraftNote* note = position ? &library().notes[*position] : nullptr;
    if (!note || note->generation != generation || note->fileName != expectedName ||
        note->deleted.value_or(false) || !folder) {
        throw storeError(StoreError::fileWriteUnknown, "the note changed since the deletion was confirmed");
    }
    FileSystem& files = *environment_.files;
    const fs::path syncFolder = *folder;
    const fs::path indexURL = syncFolder / std::string(indexFileName);
    // The same lock as a sync pass's index work, so that the tombstone is never overwritten. A
    // folder that is not there has no index to guard.
    const bool folderExists = files.exists(syncFolder, LinkRule::follow);
    const auto coordination = folderExists ? files.lockFolder(syncFolder) : std::shared_ptr<void>();
    if (folderExists && library().syncedFolder == syncFolder.string() &&
        folderWentAway(syncFolder, files.identity(syncFolder))) {
        throw storeError(StoreError::fileWriteUnknown,
                         "the sync folder is unavailable: " + syncFolder.string());
    }
    // The index is read, changed and written back only while it stays the one read: the sync
    // engine may put another machine's in place at any moment, and a tombstone written over it
    // would drop that machine's records. The deletion is the user's, so it starts again from the
    // index that came in, a few times, before it gives up.
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        IndexFound found;
        const DraftFileIndex asRead = readIndex(indexURL, files, found);
        DraftFileIndex index = asRead;
        auto record = index.notes.find(note->id);
        const bool hasRecord = record != index.notes.end();
        if (hasRecord) {
            if (!validRecord(record->first, record->second) || record->second.previousFileName ||
                note->fileName != record->second.fileName) {
                throw storeError(StoreError::fileWriteUnknown,
                                 "the index does not agree with the note's file");
            }
            record->second.deleted = true;
        } else {
            if (note->fileName) {
                throw storeError(StoreError::fileWriteUnknown, "the index has no record of the note's file");
            }
            std::string day = note->createdDay.value_or(DraftNote::dayString(environment_.now()));
            std::string name = availableName(note->suggestedFileName(environment_.now()), note->id, index,
                                             syncFolder, files);
            index.notes[note->id] = DraftFileRecord{std::move(name), std::move(day), std::nullopt, true};
        }
        // The texts deleted, so that a machine holding an edit made elsewhere keeps it (see the sync
        // pass), and a stamp after every change of the index read.
        DraftFileRecord& tombstone = index.notes.at(note->id);
        std::vector<std::string> deletedTexts{textFingerprint(note->text)};
        if (note->syncedText && *note->syncedText != note->text) {
            deletedTexts.push_back(textFingerprint(*note->syncedText));
        }
        tombstone.deletedTexts = std::move(deletedTexts);
        tombstone.changed = sync::nextStamp(sync::latestStamp(asRead), environment_.now(), cache_->writer);
        if (!saveIndexOver(found, index, indexURL, files)) {
            if (attempt == attempts) {
                throw storeError(StoreError::fileWriteUnknown,
                                 "the sync folder's index kept changing while the deletion was saved: " +
                                     indexURL.string());
            }
            continue;
        }
        const std::optional<fs::path> file = hasRecord ? noteFile(note->id) : std::nullopt;
        if (file && files.exists(*file)) {
            try {
                recycle(*file);
            } catch (...) {
                // The note stays, so its tombstone must not: other machines would delete it. An
                // index that came in since is left as it is.
                saveIndexOver(found, asRead, indexURL, files);
                throw;
            }
        }
        break;
    }
    {
        auto library = library_.edit();
        DraftNote& trashed = library->notes[*position];
        trashed.deleted = true;
        trashed.fileMissing.reset();
    }
    ensureActiveNote();
    persist();
}

} // namespace mirl
