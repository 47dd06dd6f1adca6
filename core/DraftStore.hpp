#pragma once

#include "core/ConflictFileDrive.hpp"
#include "core/DraftLibrary.hpp"
#include "core/EncodedLibrary.hpp"
#include "core/FileSystem.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirl {

class SyncCache;

// What a store uses of the world outside it. The defaults are the real machine.
struct DraftStoreEnvironment {
    std::shared_ptr<FileSystem> files = posixFileSystem();
    // Download placeholders and conflict versions of the sync folder's files: by default the
    // conflict files of the sync engines, read through `files` and never resolved (a caller with
    // a trash gives a drive that moves them there).
    std::shared_ptr<CloudDrive> cloud = std::make_shared<ConflictFileDrive>(files, nullptr);
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
};

// Moves one note file out of the sync folder (to the trash, or wherever the caller keeps deleted
// files) or throws; it must throw whenever the file is still in the folder afterwards.
using Recycle = std::function<void(const std::filesystem::path& file)>;

// A note that a sync pass left as it was because its file cannot be used; the other notes
// synced on.
struct UnavailableNote {
    std::string id;
    // The entry's name in the sync folder.
    std::string fileName;
    // What is wrong with it, in words a user can act on ("is a folder, not a text file").
    std::string reason;
    // The entry is a sync engine's conflict file of the note's file: only that version waits, left
    // as it is, and the note synced on.
    bool conflictFile = false;
    // The note's file could not be created: the folder's file system refuses its name.
    bool nameRefused = false;
};

// What one sync pass did.
struct SyncResult {
    // The library's JSON form changed.
    bool changed = false;
    // The sync folder went away (a drive unplugged from under its mount point, a folder moved or
    // replaced by an empty one): the pass read and wrote nothing there and marked no note missing.
    // A later pass goes on once the folder is back.
    bool folderUnavailable = false;
    // In the order the pass met them.
    std::vector<UnavailableNote> unavailableNotes;

    explicit operator bool() const { return changed; }
};

// The storage engine: the note library in memory, a complete copy of it in the recovery file
// after every change, and the reconciliation with the sync folder.
//
// The recovery file is the authority on this machine. Every operation that changes the library
// rewrites it as one atomic replacement before returning; when that write fails the change stays
// in memory, the file keeps its previous content and the error is thrown. Nothing is retried.
//
// Errors are std::system_error (see core/StoreError.hpp): system errors pass through with their
// errno, the store's own refusals use storeCategory(), and bytes that do not decode use
// decodeCategory().
//
// A store has no lock: use it from one thread at a time. The local operations live in
// DraftStore.cpp; sync() in DraftStoreSync.cpp; merge() and trash() in
// DraftStoreMerge.cpp; the index and naming helpers in DraftFileIndex.cpp.
class DraftStore {
public:
    // An empty library; touches no file until an operation says so.
    DraftStore(std::filesystem::path recoveryURL, std::optional<std::filesystem::path> folder,
               DraftStoreEnvironment environment = {});

    DraftStore(DraftStore&&) = default;
    DraftStore& operator=(DraftStore&&) = default;

    const DraftLibrary& library() const { return library_.get(); }
    const std::filesystem::path& recoveryURL() const { return recoveryURL_; }
    // "library.json.lock" beside the recovery file.
    std::filesystem::path lockURL() const;
    // The journal beside the recovery file ("library.journal" beside "library.json"): the changes
    // made since the recovery file was last written whole (format in core/Journal.hpp). The lock
    // covers it too.
    std::filesystem::path journalURL() const;

    // The sync folder; when absent, nothing is synced. The application changes only this when
    // the user picks another folder.
    std::optional<std::filesystem::path> folder;

    // Takes the library's lock (the file `lockURL()`) for as long as this store and its copies
    // live, so that no second process rewrites the library from a memory of its own; then reads
    // the recovery file, or, when there is none, creates the first library from the legacy
    // single-note draft at `legacyURL` (when given and present; it is left in place) and writes
    // it. Then makes sure a visible note exists and every note has a day, writing when either
    // changed anything.
    // Throws: StoreError::locked naming the holder when another store has the library (nothing
    // is read), a read error of either file (EILSEQ for a legacy draft that is not UTF-8), a decode
    // error, StoreError::fileReadCorruptFile for a day that is not 8 ASCII digits (the decoded
    // library then stays in memory), or a write error. On a read or decode error the library is
    // unchanged. Never writes over a recovery file it could not read.
    void load(const std::optional<std::filesystem::path>& legacyURL);

    // Makes the library as it is now durable: appends what changed since the last write to the
    // journal and fdatasyncs it, or, when the journal cannot carry the change (notes moved or
    // removed, a journal write failed before) or would outgrow the recovery file, compacts. A
    // detached copy writes nothing. Throws the file error: the change then stays in memory and
    // what was durable stays so.
    void persist();

    // Folds the journal into the recovery file: creates its folder, replaces the file with the
    // whole library (atomic replace), then empties the journal. With nothing to fold, only empties
    // a journal that still holds bytes. A detached copy writes nothing. Throws the recovery file's
    // write error (nothing durable is lost then); a journal that cannot be emptied afterwards is
    // left, and later writes compact again until it can.
    void compact();
    // Whether the journal holds changes the recovery file lacks, or the library changed since
    // the last write: compact() would write the recovery file.
    bool compactionPending() const;
    // Where load() kept a journal it could replay only up to damage followed by more records:
    // renamed aside (".damaged" added), never deleted; nullopt when it did not.
    const std::optional<std::filesystem::path>& journalKeptAside() const { return journalKeptAside_; }

    // Stores the page's text, generation and folds for one note (absent folds clear the stored
    // ones), appending a note created today when the id is unknown; then persists. An unknown id
    // that is no UUID changes nothing and writes nothing. A note whose file is missing takes the
    // change as a local note again (no longer missing, without a synced text, so the next pass
    // writes its file anew). A deleted note stays deleted, and the change goes to a new note
    // appended for it (the active one when the deleted note was), as do the changes that follow
    // for that id while this store lives. Never changes `closed` or the order.
    void update(std::string_view id, std::string text, std::int64_t generation,
                std::optional<std::vector<DraftFold>> folds);

    // One page change of a note, as update() takes it.
    struct NoteChange {
        std::string id;
        std::string text;
        std::int64_t generation = 0;
        std::optional<std::vector<DraftFold>> folds;
    };
    // Whether an operation writes the recovery file before it returns, or leaves that to a
    // persist() the caller makes after further operations, so that one write holds them all.
    enum class Write { now, later };

    // Applies each change as update() does, in order, and persists once when any was applied:
    // changes that waited for one write go out in the next.
    void update(std::vector<NoteChange> changes, Write write = Write::now);

    // Stores folds for the first note with this id and generation, then persists; when there is
    // none (unknown id, or folds of another version of the text) does nothing at all.
    void updateFolds(std::string_view id, std::int64_t generation, std::vector<DraftFold> folds);

    // Makes `id` the active note, unchecked, then persists.
    void select(std::string_view id);

    // Puts the named notes first, in the given order (repeats and unknown ids skipped), then the
    // others in their current order; then persists. No note is lost or duplicated.
    void reorder(const std::vector<std::string>& ids);

    // Closes the first note with this id, if any, and persists in every case. The active note is
    // not changed.
    void close(std::string_view id);

    // Reopens the closed note nearest the end that is neither missing nor deleted, makes it
    // active and persists. With none, brings back the note nearest the end whose file went away
    // (not a deleted one) as a local note: no longer missing, without a synced text, so the next
    // pass writes its file again. With neither, does nothing and writes nothing.
    void reopenLast();

    // A detached copy for a background sync: same recovery path and folder, its own copy of the
    // library, and it never writes the recovery file.
    DraftStore snapshot() const;

    // The library's JSON form as text, the payload of the page's load call.
    std::string json() const;

    // Reconciles the library with the sync folder in one pass. A note file that cannot be read
    // (not a regular file, not UTF-8, unreadable) leaves only its note out, named in the result.
    // Throws on any other file error (the index, a write, the folder), leaving what was done in
    // place: the library then records the files the pass wrote and the texts it took in before
    // the failure. The index is written only over the file the pass read, or only where none is
    // when it found none: when the sync engine put another machine's index in place meanwhile,
    // the pass stops before that write and leaves the folder to the next pass, reporting nothing
    // and leaving the library as it was, unless it had written or moved note files by then, which
    // the library then records as after a failure.
    SyncResult sync();

    // Folds the result of a background sync (`synced`, the detached copy's library after a pass
    // that returned true, or that threw with a library that differs from the baseline) back in,
    // keeping every edit made since `baseline` (the live library when the copy was made); then
    // persists (with Write::later, leaves that to the caller). Throws only when that write fails;
    // the merged library then stays in memory.
    void merge(const DraftLibrary& synced, const DraftLibrary& baseline, Write write = Write::now);

    // The file of a note inside the sync folder: absent without a folder, for an unknown or deleted
    // note, for one without a file yet, and for a file name that breaks the note-file naming rule
    // (validName), so that a name from the index, which anyone may edit, never leads outside the
    // folder. Touches no file.
    std::optional<std::filesystem::path> noteFile(std::string_view id) const;

    // Moves a note to the trash: marks it deleted, leaves a tombstone in the sync folder's index
    // and hands its file to `recycle`. `generation` and `expectedName` are what the note had when
    // the user confirmed; throws StoreError::fileWriteUnknown and changes nothing when the note
    // changed since, is unknown or already deleted, or no folder is set. Passes file errors and
    // the recycling error through.
    void trash(std::string_view id, std::int64_t generation, const std::optional<std::string>& expectedName,
               const Recycle& recycle);

private:
    DraftStore(const DraftStore&) = default;

    // Points activeID at a visible note, appending a new empty one when none is left. Writes
    // nothing itself.
    void ensureActiveNote();

    // Whether the folder, which has `identity` now, is not the one synced last: see SyncResult.
    bool folderWentAway(const std::filesystem::path& folder, const std::string& identity);

    static void reorderNotes(std::vector<DraftNote>& notes, const std::vector<std::string>& ids);
    // update() without the write; false when the change is refused.
    bool apply(NoteChange change);
    void reviveDeleted(std::size_t position, NoteChange change);
    DraftNote newNote(std::string id, std::string text) const;
    // Where the first note with this id is.
    std::optional<std::size_t> findNote(std::string_view id) const;
    void giveEveryNoteADay();

    struct Journal;
    // Writes the whole library and empties the journal.
    void compactNow();
    // Renames the journal aside at load, where it cannot be replayed to its end.
    void keepJournalAside();

    // Written through library_.edit(), or setNote() for a keystroke: see EncodedLibrary.
    EncodedLibrary library_;
    std::filesystem::path recoveryURL_;
    DraftStoreEnvironment environment_;
    bool writesRecovery_ = true;
    // Set once load() took the lock; shared with detached copies.
    std::optional<std::shared_ptr<void>> libraryLock_;
    // Shared with detached copies, whose passes are the ones that fill it.
    std::shared_ptr<SyncCache> cache_;
    // The note that took the changes of each deleted note the page still typed into.
    std::map<std::string, std::string, std::less<>> revivedAs_;
    // The live store's journal; none in a detached copy.
    std::shared_ptr<Journal> journal_;
    std::optional<std::filesystem::path> journalKeptAside_;
};

// The library as a reader that does not hold the lock sees it (another process has it): the
// journal is read first, then the recovery file, and the journal's whole records are replayed
// when it extends that file. A writer that compacts in between leaves a journal that names the
// old recovery file, so the new one is taken alone. Throws the read and decode errors.
DraftLibrary readLibrary(FileSystem& files, const std::filesystem::path& recoveryURL);

} // namespace mirl
