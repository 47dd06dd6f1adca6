#include "core/CloudDrive.hpp"
#include "core/DraftFileIndex.hpp"
#include "core/DraftStore.hpp"
#include "core/SyncCache.hpp"
#include "core/SyncIndexFile.hpp"
#include "core/SyncPass.hpp"

#include <algorithm>
#include <optional>

// The pass itself is core/SyncPass.cpp, with its parts: the index file (SyncIndexFile), the merge
// of its versions (IndexMerge), the intake of conflict versions (SyncConflictIntake), the read-ahead
// (SyncReadAhead) and the renames (SyncRenames). Here: what a pass needs before and after it.
namespace mirl {
namespace fs = std::filesystem;

SyncResult DraftStore::sync() {
    SyncResult result;
    if (!folder) {
        return result;
    }
    const fs::path syncFolder = *folder;
    const std::string path = syncFolder.string();
    FileSystem& files = *environment_.files;
    const bool sameFolder = library().syncedFolder == path;
    if (sameFolder && !files.exists(syncFolder, LinkRule::follow)) {
        result.folderUnavailable = true;
        return result;
    }
    files.createFolders(syncFolder);
    const fs::path indexURL = syncFolder / std::string(indexFileName);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + std::string.
    std::string indexPlaceholder(".");
    indexPlaceholder.append(indexFileName).append(".icloud");
    if (environment_.cloud->keepsPlaceholders() && files.exists(syncFolder / indexPlaceholder)) {
        environment_.cloud->startDownloading(indexURL);
        return result;
    }
    // Without file coordination on this platform, the folder lock keeps a deletion's tombstone
    // from being written between this pass's read of the index and its saves.
    const auto coordination = files.lockFolder(syncFolder);
    const std::string identity = files.identity(syncFolder);
    if (sameFolder && folderWentAway(syncFolder, identity)) {
        result.folderUnavailable = true;
        return result;
    }
    bool& changed = result.changed;
    auto edited = library_.edit();
    DraftLibrary& library = *edited;
    if (library.syncedFolder && !sameFolder) {
        for (DraftNote& note : library.notes) {
            changed = changed || note.syncedText || note.fileName || note.fileMissing;
            note.syncedText.reset();
            note.sharedText.reset();
            note.fileName.reset();
            note.fileMissing.reset();
        }
    }
    const std::lock_guard<std::mutex> cacheHeld(cache_->mutex);
    cache_->useFolder(syncFolder);
    // Taken before the listing: a stamp is trusted only when the file changed clearly before it.
    const auto listedAt = environment_.now();
    std::vector<FolderEntry> entries = files.listFolder(syncFolder);
    // Listed first, so that a folder without temporaries is read once.
    if (std::any_of(entries.begin(), entries.end(),
                    [](const FolderEntry& entry) { return isTemporaryName(entry.name); })) {
        files.removeStaleTemporaries(syncFolder);
        entries = files.listFolder(syncFolder);
    }
    const std::uint64_t met = SyncCache::digest(library);
    const bool versionsListed = environment_.cloud->versionsShowInListing();
    const bool settled = versionsListed && cache_->settled(entries, met);
    bool inStep = false;
    std::optional<sync::IndexAsRead> read;
    std::optional<sync::SyncPass> pass;
    // A pass that renames files lets the recovery file be written while the files move, where the
    // file system may be used from two threads at once.
    bool movesBeside = false;
    if (!settled) {
        cache_->forgetSettled();
        read.emplace(sync::readIndexOnce(indexURL, entries, files, *cache_));
        const bool changedBefore = changed;
        pass.emplace(
            library, environment_, syncFolder, indexURL, *read, entries, *cache_, listedAt, changed,
            [this](std::string id) { return newNote(std::move(id), {}); }, result.unavailableNotes);
        try {
            pass->run();
            if (writesRecovery_ && files.usableFromThreads() && pass->moves()) {
                pass->startMoves();
                movesBeside = true;
            } else {
                pass->finish();
            }
            inStep = versionsListed && pass->leftEverythingAsItWas();
            // The file still holds what was read: the next pass need not read it again.
            if (!pass->wroteIndex() && read->stamp) {
                cache_->rememberIndex(read->stamp, {std::move(read->index), read->onDisk}, listedAt);
            }
        } catch (const sync::IndexChangedMeanwhile&) {
            // Another machine's index came in while this pass worked from the one before: the
            // pass leaves it and the folder to the next pass, silently, as a pass that found
            // nothing to do. What it took in from the index it read goes too, unless it wrote or
            // moved note files, which the library must then record (their records went out with
            // an earlier save, or are in place already; the rest of what the pass did is what a
            // failure at this save would leave, which the next pass repairs).
            result.unavailableNotes.clear();
            if (!pass->wroteNoteFiles()) {
                pass->undo();
                changed = changedBefore;
            }
        }
    }
    if (library.syncedFolder != path || library.syncedFolderIdentity != identity) {
        library.syncedFolder = path;
        library.syncedFolderIdentity = identity;
        changed = true;
    }
    const std::string active = library.activeID;
    const std::size_t count = library.notes.size();
    ensureActiveNote();
    changed = changed || library.activeID != active || library.notes.size() != count;
    if (inStep && !changed && SyncCache::digest(library) == met) {
        cache_->rememberSettled(std::move(entries), met, listedAt);
    }
    if (changed) {
        persist();
    }
    if (movesBeside) {
        try {
            pass->finishMoves();
        } catch (const sync::IndexChangedMeanwhile&) {
            // As above, once every file moved: the library records the moves and is stored.
            result.unavailableNotes.clear();
        }
    }
    return result;
}

// A drive unplugged leaves its bare mount point, and a folder moved away may leave an empty one
// made in its place; a pass there would mark every note missing and write new notes where the
// returning drive covers them. Without its index, a folder is taken for the one synced last only
// when it is the same file system object and still holds a note file of ours. A folder with an
// index is the sync folder, moved or restored as it may be.
bool DraftStore::folderWentAway(const fs::path& syncFolder, const std::string& identity) {
    FileSystem& files = *environment_.files;
    if (files.exists(syncFolder / std::string(indexFileName))) {
        return false;
    }
    if (library().syncedFolderIdentity && *library().syncedFolderIdentity != identity) {
        return true;
    }
    bool synced = false;
    for (const DraftNote& note : library().notes) {
        if (note.deleted.value_or(false) || note.fileMissing.value_or(false) || !note.syncedText ||
            !note.fileName || !validName(*note.fileName)) {
            continue;
        }
        if (files.exists(syncFolder / *note.fileName)) {
            return false;
        }
        synced = true;
    }
    return synced;
}

} // namespace mirl
