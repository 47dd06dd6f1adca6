#include "core/CloudDrive.hpp"
#include "core/DraftFileIndex.hpp"
#include "core/DraftStore.hpp"
#include "core/StoreError.hpp"
#include "core/Unicode.hpp"
#include "core/Uuid.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace mirl {
namespace fs = std::filesystem;

namespace {

// One run of the file work of a pass: the folder, the index it keeps current and the names whose
// download this pass asked for. Notes and records that involve a requested name wait for a later
// pass, when the file is there.
class SyncPass {
public:
    SyncPass(DraftLibrary& library, const DraftStoreEnvironment& environment, const fs::path& folder,
             const fs::path& indexURL, DraftFileIndex& index, std::function<DraftNote(std::string)> makeNote)
        : library_(library), files_(*environment.files), cloud_(*environment.cloud), now_(environment.now),
          folder_(folder), indexURL_(indexURL), index_(index), makeNote_(std::move(makeNote)) {}

    void run() {
        const std::vector<FolderEntry> entries = files_.listFolder(folder_);
        cloud_.folderListed(folder_, entries);
        takeInIndexVersions();
        adoptFilesNamedByID(entries);
        requestDownloads(entries);
        finishPendingRenames();
        takeInNotesCreatedElsewhere();
        const std::size_t count = library_.notes.size();
        for (std::size_t position = 0; position < count; ++position) {
            reconcile(position);
        }
        save();
        // The records the versions of the index held are in the saved index now.
        for (const CloudDrive::Version& version : indexVersions_) {
            resolve(version);
        }
    }

private:
    bool requested(const std::string& name) const { return requested_.contains(name); }
    bool fileExists(const std::string& name) { return files_.exists(folder_ / name); }
    void save() { saveIndex(index_, indexURL_, files_); }
    std::string today() const { return DraftNote::dayString(now_()); }

    const DraftNote* noteWithID(std::string_view id) const {
        for (const DraftNote& note : library_.notes) {
            if (note.id == id) {
                return &note;
            }
        }
        return nullptr;
    }

    // Whether a record other than `id`'s has a fileName or previousFileName with this key. The
    // counts are rebuilt after the index changed, which an idle pass never does.
    bool otherRecordUsesKey(const std::string& key, const std::string& id) {
        if (recordKeysStale_) {
            recordKeys_.clear();
            for (const auto& [recordID, record] : index_.notes) {
                ++recordKeys_[nameKey(record.fileName)];
                if (record.previousFileName) {
                    ++recordKeys_[nameKey(*record.previousFileName)];
                }
            }
            recordKeysStale_ = false;
        }
        const DraftFileRecord& own = index_.notes.at(id);
        auto found = recordKeys_.find(key);
        int uses = found == recordKeys_.end() ? 0 : found->second;
        uses -= nameKey(own.fileName) == key;
        uses -= own.previousFileName && nameKey(*own.previousFileName) == key;
        return uses > 0;
    }

    void indexChanged() { recordKeysStale_ = true; }

    bool recordUsesKey(const std::string& key) const {
        for (const auto& [id, record] : index_.notes) {
            if (nameKey(record.fileName) == key) {
                return true;
            }
        }
        return false;
    }

    // Files of an earlier format carry the note id as their name; they join the index and are
    // renamed to the note's title when the note is reconciled. A link is no file here, and a
    // name whose key a record already uses would make the index invalid for every later pass.
    void adoptFilesNamedByID(const std::vector<FolderEntry>& entries) {
        for (const FolderEntry& entry : entries) {
            if (entry.kind == EntryKind::link || !entry.name.ends_with(".txt")) {
                continue;
            }
            std::string id = entry.name.substr(0, entry.name.size() - 4);
            if (!isUUID(id) || index_.notes.contains(id) || recordUsesKey(nameKey(entry.name))) {
                continue;
            }
            index_.notes[id] = DraftFileRecord{entry.name, adoptedDay(id, entry), std::nullopt, std::nullopt};
            indexChanged();
        }
    }

    std::string adoptedDay(const std::string& id, const FolderEntry& entry) const {
        const DraftNote* note = noteWithID(id);
        if (note && note->createdDay) {
            return *note->createdDay;
        }
        try {
            return DraftNote::dayString(entry.created.value_or(now_()));
        } catch (const std::system_error&) {
            return today();
        }
    }

    void requestDownloads(const std::vector<FolderEntry>& entries) {
        std::set<std::string> known;
        for (const auto& [id, record] : index_.notes) {
            known.insert(record.fileName);
            if (record.previousFileName) {
                known.insert(*record.previousFileName);
            }
        }
        for (const FolderEntry& entry : entries) {
            std::optional<std::string> name = placeholderTarget(entry.name);
            if (!name || !name->ends_with(".txt")) {
                continue;
            }
            if (known.contains(*name) || isUUID(std::string_view(*name).substr(0, name->size() - 4))) {
                requested_.insert(*name);
                cloud_.startDownloading(folder_ / *name);
            }
        }
    }

    void finishPendingRenames() {
        for (auto& [id, record] : index_.notes) {
            if (record.isTombstone() || !record.previousFileName || requested(record.fileName) ||
                requested(*record.previousFileName)) {
                continue;
            }
            if (fileExists(*record.previousFileName)) {
                if (fileExists(record.fileName)) {
                    throw storeError(StoreError::fileWriteFileExists,
                                     "both names of a pending rename exist: " + *record.previousFileName +
                                         ", " + record.fileName);
                }
                files_.moveWithoutReplacing(folder_ / *record.previousFileName, folder_ / record.fileName);
            }
            record.previousFileName.reset();
            indexChanged();
        }
        save();
    }

    void takeInNotesCreatedElsewhere() {
        std::set<std::string> ids;
        for (const DraftNote& known : library_.notes) {
            ids.insert(known.id);
        }
        for (const auto& [id, record] : index_.notes) {
            if (ids.contains(id) || record.isTombstone() || requested(record.fileName) ||
                record.previousFileName || !fileExists(record.fileName)) {
                continue;
            }
            std::string text = readText(folder_ / record.fileName, files_);
            DraftNote note = makeNote_(id);
            note.text = text;
            note.syncedText = std::move(text);
            note.createdDay = record.createdDay;
            note.fileName = record.fileName;
            library_.notes.push_back(std::move(note));
        }
    }

    DraftNote& note(std::size_t position) { return library_.notes[position]; }

    void reconcile(std::size_t position) {
        // A record under an id that is no UUID would make the index invalid for every later pass
        // on every machine, so such a note (only a hand-edited recovery file has one) stays local.
        if (note(position).deleted.value_or(false) || !isUUID(note(position).id)) {
            return;
        }
        const std::string id = note(position).id;
        auto record = index_.notes.find(id);
        if (record != index_.notes.end() && record->second.isTombstone()) {
            note(position).deleted = true;
            return;
        }
        if (requested(id + ".txt")) {
            return;
        }
        std::optional<std::string> name = chooseName(position);
        if (!name) {
            return;
        }
        reconcileFile(position, folder_ / *name);
        if (note(position).fileMissing.value_or(false)) {
            return;
        }
        if (!takeInConflictVersions(position, *name)) {
            *name = renameIfTitleChanged(position, *name);
        }
        note(position).fileName = *name;
    }

    // The file the note is reconciled with, or nullopt when the note has to wait (its file is
    // still downloading or a rename is pending).
    std::optional<std::string> chooseName(std::size_t position) {
        DraftNote& current = note(position);
        auto record = index_.notes.find(current.id);
        if (record != index_.notes.end()) {
            if (requested(record->second.fileName) || record->second.previousFileName) {
                return std::nullopt;
            }
            current.createdDay = record->second.createdDay;
            return record->second.fileName;
        }
        if (!current.createdDay) {
            current.createdDay = today();
        }
        std::string name = keepsItsFile(current) ? *current.fileName
                                                 : availableName(current.suggestedFileName(now_()),
                                                                 current.id, index_, folder_, files_);
        index_.notes[current.id] = DraftFileRecord{name, *current.createdDay, std::nullopt, std::nullopt};
        indexChanged();
        save();
        return name;
    }

    // A note that the index does not know keeps the file it already has, unless another record
    // claims that name.
    bool keepsItsFile(const DraftNote& current) {
        return current.fileName && validName(*current.fileName) && fileExists(*current.fileName) &&
               !recordUsesKey(nameKey(*current.fileName));
    }

    void reconcileFile(std::size_t position, const fs::path& file) {
        DraftNote& current = note(position);
        std::optional<std::string> onDisk;
        if (files_.exists(file)) {
            onDisk = readText(file, files_);
        } else if (current.syncedText && current.fileName) {
            // Synced before and gone since: never recreated behind the user's back.
            current.fileMissing = true;
            return;
        }
        current.fileMissing.reset();
        const std::string& text = current.text;
        const bool onlyTheNoteChanged = onDisk && current.syncedText && *onDisk == *current.syncedText;
        if (onDisk && *onDisk == text) {
            current.syncedText = text;
        } else if (!onDisk || onlyTheNoteChanged) {
            files_.replaceFile(file, text);
            current.syncedText = text;
        } else if (current.syncedText && text == *current.syncedText) {
            takeFile(current, std::move(*onDisk));
        } else {
            // Both sides changed, or the note never met this file: the local text lives on in a
            // copy that gets its own file in a later pass.
            DraftNote copy = makeNote_(newUUID());
            copy.text = text;
            if (library_.activeID == current.id) {
                library_.activeID = copy.id;
            }
            library_.notes.push_back(std::move(copy));
            takeFile(note(position), std::move(*onDisk));
        }
    }

    static void takeFile(DraftNote& current, std::string bytes) {
        current.text = bytes;
        current.syncedText = std::move(bytes);
        current.folds.reset();
    }

    // Takes in each conflict version of the note file once, as a note of its own whose id follows
    // from the version, so that machines that meet the same version make the same note. A version
    // taken in by an earlier pass is in the stored library by now and is resolved. Returns whether
    // this pass took in a version: its content then lives only in this pass's library, so the note
    // is not renamed away from it until a later pass has resolved it.
    bool takeInConflictVersions(std::size_t position, const std::string& name) {
        const std::string id = note(position).id;
        bool tookIn = false;
        for (const CloudDrive::Version& version : cloud_.unresolvedConflictVersions(folder_ / name)) {
            // A note file of the index is never a version, whatever its name looks like.
            if (recordUsesKey(nameKey(version.location.filename().string()))) {
                continue;
            }
            std::string key = id + ":" + version.persistentIdentifier;
            auto& imported = library_.importedVersions;
            if (std::find(imported.begin(), imported.end(), key) != imported.end()) {
                resolve(version);
                continue;
            }
            std::string text = cloud_.read(version);
            if (!unicode::isValidUTF8(text)) {
                throw systemError(EILSEQ, "conflict version is not UTF-8: " + name);
            }
            const std::string copyID = nameBasedUUID(key);
            if (text != note(position).text && !noteWithID(copyID)) {
                DraftNote copy = makeNote_(copyID);
                copy.text = std::move(text);
                library_.notes.push_back(std::move(copy));
            }
            imported.push_back(std::move(key));
            tookIn = true;
        }
        return tookIn;
    }

    // A version that stays unresolved is met again by the next pass; its content is safe.
    void resolve(const CloudDrive::Version& version) {
        try {
            cloud_.resolve(version);
        } catch (const std::system_error&) {
        }
    }

    // Records of conflicting versions of the index that the index does not have yet; among
    // colliding names the first met wins. The versions are resolved once the index is saved.
    void takeInIndexVersions() {
        indexVersions_ = cloud_.unresolvedConflictVersions(indexURL_);
        for (const CloudDrive::Version& version : indexVersions_) {
            DraftFileIndex other = decodeIndex(cloud_.read(version));
            for (auto& [id, record] : other.notes) {
                if (index_.notes.contains(id)) {
                    continue;
                }
                if (!validRecord(id, record)) {
                    throw storeError(StoreError::fileReadCorruptFile,
                                     "invalid record in a version of the index");
                }
                if (!recordUsesKey(nameKey(record.fileName))) {
                    index_.notes.emplace(id, std::move(record));
                    indexChanged();
                }
            }
        }
    }

    // The pending rename is saved before the file moves, so a pass that ends in between leaves
    // the next pass what it needs to finish the move.
    std::string renameIfTitleChanged(std::size_t position, const std::string& name) {
        const DraftNote& current = note(position);
        std::string wanted = current.suggestedFileName(now_());
        const std::string key = nameKey(name);
        // The note's own name is never taken by a folder entry, so when the title still calls
        // for it and no other record claims it, availableName would hand it back: the listing
        // of the folder, one per note, is spared.
        if (nameKey(wanted) == key && !otherRecordUsesKey(key, current.id)) {
            return name;
        }
        wanted = availableName(wanted, current.id, index_, folder_, files_);
        if (nameKey(wanted) == key) {
            return name;
        }
        DraftFileRecord& record = index_.notes.at(current.id);
        record.fileName = wanted;
        record.previousFileName = name;
        indexChanged();
        save();
        files_.moveWithoutReplacing(folder_ / name, folder_ / wanted);
        record.previousFileName.reset();
        save();
        return wanted;
    }

    DraftLibrary& library_;
    FileSystem& files_;
    CloudDrive& cloud_;
    const std::function<std::chrono::system_clock::time_point()>& now_;
    const fs::path& folder_;
    const fs::path& indexURL_;
    DraftFileIndex& index_;
    std::function<DraftNote(std::string)> makeNote_;
    std::set<std::string> requested_;
    std::vector<CloudDrive::Version> indexVersions_;
    std::map<std::string, int> recordKeys_;
    bool recordKeysStale_ = true;
};

} // namespace

bool DraftStore::sync() {
    if (!folder) {
        return false;
    }
    const fs::path syncFolder = *folder;
    const std::string path = syncFolder.string();
    FileSystem& files = *environment_.files;
    if (library_.syncedFolder == path && !files.exists(syncFolder, LinkRule::follow)) {
        return false;
    }
    files.createFolders(syncFolder);
    const fs::path indexURL = syncFolder / std::string(indexFileName);
    if (files.exists(syncFolder / ("." + std::string(indexFileName) + ".icloud"))) {
        environment_.cloud->startDownloading(indexURL);
        return false;
    }
    const std::string before = encoded();
    if (library_.syncedFolder && *library_.syncedFolder != path) {
        for (DraftNote& note : library_.notes) {
            note.syncedText.reset();
            note.fileName.reset();
            note.fileMissing.reset();
        }
    }
    // Without file coordination on this platform, the folder lock keeps a deletion's tombstone
    // from being written between this pass's read of the index and its saves.
    const auto coordination = files.lockFolder(syncFolder);
    DraftFileIndex index = readIndex(indexURL, files);
    if (!validIndex(index)) {
        throw storeError(StoreError::fileReadCorruptFile, "the sync folder's index is not valid");
    }
    syncFiles(syncFolder, indexURL, index);
    library_.syncedFolder = path;
    ensureActiveNote();
    if (encoded() == before) {
        return false;
    }
    persist();
    return true;
}

void DraftStore::syncFiles(const fs::path& syncFolder, const fs::path& indexURL, DraftFileIndex& index) {
    SyncPass(library_, environment_, syncFolder, indexURL, index, [this](std::string id) {
        return newNote(std::move(id), {});
    }).run();
}

} // namespace mirl
