#include "core/CloudDrive.hpp"
#include "core/DraftFileIndex.hpp"
#include "core/DraftStore.hpp"
#include "core/StoreError.hpp"
#include "core/SyncCache.hpp"
#include "core/TakenNames.hpp"
#include "core/Unicode.hpp"
#include "core/Uuid.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace mirl {
namespace fs = std::filesystem;

namespace {

// A note file the pass cannot use. Only its note waits; the pass goes on with the others.
struct NoteFileProblem {
    std::string name;
    std::string reason;
};

std::string reasonFor(const std::system_error& error) {
    if (error.code() == std::errc::illegal_byte_sequence) {
        return "is not UTF-8 text";
    }
    if (error.code() == std::errc::is_a_directory) {
        return "is a folder, not a text file";
    }
    if (error.code() == std::errc::invalid_argument) {
        return "is not a regular file (a pipe, socket or device)";
    }
    if (error.code() == std::errc::permission_denied) {
        return "cannot be read: permission denied";
    }
    return "cannot be read: " + error.code().message();
}

// A note file's text; any failure to read it is the note's problem, not the pass's.
std::string readNote(const fs::path& folder, const std::string& name, FileSystem& files) {
    try {
        return readText(folder / name, files);
    } catch (const std::system_error& error) {
        throw NoteFileProblem{name, reasonFor(error)};
    }
}

// The index as a pass starts from, and whether the file holds exactly the store's own encoding of
// it (a save of the same records then writes nothing).
struct IndexAsRead {
    DraftFileIndex index;
    bool onDisk = false;
    // The stamp of the index file the records came from, when there is one.
    std::optional<FileStamp> stamp;
    // Whether an entry was at the index's name (a link counts), and its stamp: a save replaces only
    // that entry, or, when there was none, makes the index only where none is yet.
    bool found = false;
    std::optional<FileStamp> foundStamp;
};

// The index at its name is no longer the one the pass read (or one appeared where it found none):
// the sync engine put another machine's there meanwhile. The pass stops before its save, so that
// those records are not lost, and the next pass starts from them.
struct IndexChangedMeanwhile {};

const FolderEntry* entryNamed(const std::vector<FolderEntry>& entries, std::string_view name) {
    auto found = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const FolderEntry& entry, std::string_view wanted) { return entry.name < wanted; });
    return found != entries.end() && found->name == name ? &*found : nullptr;
}

// Reads and checks the index, unless the cache knows the file as it stands. A link counts as no
// index.
IndexAsRead readIndexOnce(const fs::path& indexURL, const std::vector<FolderEntry>& entries,
                          FileSystem& files, SyncCache& cache) {
    const FolderEntry* entry = entryNamed(entries, indexFileName);
    if (entry && entry->kind == EntryKind::link) {
        cache.takeIndex(std::nullopt);
        return {{}, false, std::nullopt, true, entry->stamp};
    }
    if (!entry) {
        cache.takeIndex(std::nullopt);
        // Reading a folder is not atomic with a rename over one of its entries, so a listing taken
        // while a sync engine renames the other machine's index into place may lack it. Only the
        // name can tell: an index written from this library alone would drop the other machine's
        // records, and the engine would carry it back as a plain update, not as a conflict.
        if (!files.exists(indexURL)) {
            return {};
        }
    } else if (std::optional<SyncCache::KnownIndex> known = cache.takeIndex(entry->stamp)) {
        return {std::move(known->index), known->canonical, entry->stamp, true, entry->stamp};
    }
    // The stamp of the file these bytes came from, not the listing's: the engine may have put
    // another in place since the folder was listed.
    std::optional<FileStamp> stamp;
    std::string bytes;
    try {
        bytes = files.readFile(indexURL, LinkRule::skip, &stamp);
    } catch (const std::system_error& error) {
        // Gone between the look and the read: the engine is putting another in place. The pass
        // goes on as one that found none, whose save makes an index only where none is.
        if (error.code() != std::errc::no_such_file_or_directory) {
            throw;
        }
        return {};
    }
    DraftFileIndex index;
    try {
        index = decodeIndex(bytes);
    } catch (const std::system_error& error) {
        throw error.code().category() == decodeCategory() ? decodeErrorIn(indexURL.string(), error) : error;
    }
    std::vector<std::string> names;
    for (const FolderEntry& listed : entries) {
        names.push_back(listed.name);
    }
    separateCaselessNames(index, names);
    if (!validIndex(index)) {
        throw storeError(StoreError::fileReadCorruptFile,
                         indexURL.string() +
                             " is not valid: a record has a bad id, file name or day, or two share a name");
    }
    const bool canonical = encodeIndex(index) == bytes;
    return {std::move(index), canonical, stamp, true, stamp};
}

// One run of the file work of a pass: the folder as listed once at its start, the index it keeps
// current, the names taken and the names whose download this pass asked for. Notes and records
// that involve a requested name wait for a later pass, when the file is there. Every change to
// the library sets `changed`.
class SyncPass {
public:
    SyncPass(DraftLibrary& library, const DraftStoreEnvironment& environment, const fs::path& folder,
             const fs::path& indexURL, IndexAsRead& read, const std::vector<FolderEntry>& entries,
             SyncCache& cache, SyncCache::Clock::time_point listedAt, bool& changed,
             std::function<DraftNote(std::string)> makeNote, std::vector<UnavailableNote>& unavailable)
        : library_(library), files_(*environment.files), cloud_(*environment.cloud), now_(environment.now),
          folder_(folder), indexURL_(indexURL), index_(read.index), indexSaved_(read.onDisk),
          indexFound_(read.found), indexStamp_(read.foundStamp), cache_(cache), listedAt_(listedAt),
          changed_(changed), makeNote_(std::move(makeNote)), unavailable_(unavailable),
          taken_(read.index, entries, cache.keys), entries_(entries), metCount_(library.notes.size()),
          kept_(library.notes.size()), importedCount_(library.importedVersions.size()),
          activeBefore_(library.activeID) {}

    void run(const std::vector<FolderEntry>& entries) {
        cloud_.folderListed(folder_, entries);
        takeInIndexVersions();
        adoptFilesNamedByID(entries);
        requestDownloads(entries);
        finishPendingRenames();
        takeInNotesCreatedElsewhere();
        const std::size_t count = library_.notes.size();
        giveNewNotesRecords(count);
        readAhead(count);
        for (std::size_t position = 0; position < count; ++position) {
            reconcile(position);
        }
        stopReadingAhead();
    }

    // The file work that follows the reconciliation: the moves of the files whose notes' titles
    // call for other names, then the index without the pending renames.
    void finish() {
        renameForNewTitles();
        save();
        resolveIndexVersions();
    }

    // Whether finish() moves files.
    bool moves() const { return !renames_.empty(); }

    // finish() with the moves and the last save of the index on a thread of their own, so that the
    // caller's write of the recovery file runs beside them; finishMoves() waits for them. As in
    // finish(), the index with the pending renames is durable before the first move. The notes
    // take their new names at once: a pass that ends before every move is done leaves the rest
    // pending in that index, and the next pass finishes them whatever names the notes carry.
    void startMoves() {
        save();
        filesMoved_ = true;
        for (auto [position, record] : renames_) {
            cache_.forget(*record->previousFileName);
            cache_.forget(record->fileName);
            assignText(position, &DraftNote::fileName, record->fileName);
        }
        cache_.forgetIndex();
        indexWritten_ = true;
        try {
            mover_ = std::jthread([this] { moveFiles(); });
        } catch (const std::system_error&) {
            moveFiles();
        }
    }

    // Throws what the moves or the save after them threw; IndexChangedMeanwhile only once every
    // file moved.
    void finishMoves() {
        // Nothing is undone once the moves started, and no name is chosen: what that took goes
        // while the files still move.
        decltype(originals_)().swap(originals_);
        taken_.clear();
        if (mover_.joinable()) {
            mover_.join();
        }
        noteFilesWritten_ = true;
        if (moveFailure_) {
            indexSaved_ = false;
            std::rethrow_exception(std::exchange(moveFailure_, nullptr));
        }
        indexSaved_ = true;
        newRecordsSaved_ = true;
        resolveIndexVersions();
    }

    // Whether the pass found the folder and the library in step: it changed nothing, wrote nothing
    // and met nothing that it leaves for a later pass.
    bool wroteIndex() const { return indexWritten_; }

    // Whether the pass wrote or moved a note file that the library now records.
    bool wroteNoteFiles() const { return noteFilesWritten_; }

    // Puts the library back as the pass found it: each note it changed as it was, without the notes
    // and imported versions it added, the same note active.
    void undo() {
        for (auto& [position, original] : originals_) {
            library_.notes[position] = std::move(original);
        }
        originals_.clear();
        library_.notes.erase(library_.notes.begin() + static_cast<std::ptrdiff_t>(metCount_),
                             library_.notes.end());
        library_.importedVersions.resize(importedCount_);
        library_.activeID = activeBefore_;
    }

    bool leftEverythingAsItWas() const {
        return !changed_ && changedEntries_.empty() && !filesMoved_ && !indexWritten_ &&
               unavailable_.empty() && requested_.empty() && indexVersions_.empty() && versionsMet_ == 0;
    }

private:
    template <typename Field, typename Value>
    void assign(std::size_t position, Field DraftNote::*field, Value&& value) {
        if (note(position).*field != value) {
            changing(position).*field = std::forward<Value>(value);
        }
    }

    // Copies only when the text differs: an idle pass meets every note's day and name.
    void assignText(std::size_t position, std::optional<std::string> DraftNote::*field,
                    const std::string& value) {
        if (note(position).*field != value) {
            changing(position).*field = value;
        }
    }

    bool requested(const std::string& name) const { return !requested_.empty() && requested_.contains(name); }
    bool requestedForID(const std::string& id) const { return !requested_.empty() && requested(id + ".txt"); }
    std::string today() const { return DraftNote::dayString(now_()); }
    std::string key(std::string_view name) { return cache_.keys.of(name); }

    void unavailable(const std::string& id, NoteFileProblem problem) {
        unavailable_.push_back({id, std::move(problem.name), std::move(problem.reason)});
    }

    // Whether the listing at the start of the pass, kept current with this pass's own file work,
    // has an entry of this name that is no link.
    bool listed(const std::string& name) const {
        const FolderEntry* entry = listedEntry(name);
        return entry && entry->kind != EntryKind::link;
    }

    // The listing's entry of this name as this pass left it, or null.
    const FolderEntry* listedEntry(const std::string& name) const {
        if (!changedEntries_.empty()) {
            if (auto changed = changedEntries_.find(name); changed != changedEntries_.end()) {
                return changed->second ? &*changed->second : nullptr;
            }
        }
        return entryNamed(entries_, name);
    }

    // A file this pass wrote: listed, with a stamp that is not known yet.
    void fileWritten(const std::string& name) {
        if (!listedEntry(name)) {
            taken_.fileAdded(name);
        }
        changedEntries_[name] = FolderEntry{name, EntryKind::file, std::nullopt, std::nullopt};
        cache_.forget(name);
    }

    void fileMoved(const std::string& from, const std::string& to) {
        if (listedEntry(from)) {
            taken_.fileRemoved(from);
        }
        changedEntries_[from].reset();
        cache_.forget(from);
        fileWritten(to);
    }

    // Writes the index unless it holds these records already, and only over the file the pass
    // read, or, where it found none, only where none is yet; a later save of the pass goes over
    // its own write. Throws IndexChangedMeanwhile when another file is there.
    void save() {
        if (indexSaved_) {
            return;
        }
        cache_.forgetIndex();
        indexWritten_ = true;
        writeIndex();
        indexSaved_ = true;
        newRecordsSaved_ = true;
    }

    // The index file's new content; see save().
    void writeIndex() {
        if (!writeIndexOver(indexFound_, indexStamp_, encodeIndex(index_), indexURL_, files_)) {
            throw IndexChangedMeanwhile{};
        }
    }

    void addRecord(const std::string& id, DraftFileRecord record) {
        taken_.claim(record.fileName);
        index_.notes[id] = std::move(record);
        indexSaved_ = false;
        newRecordsSaved_ = false;
    }

    // Files of an earlier format carry the note id as their name; they join the index and are
    // renamed to the note's title when the note is reconciled. Only a regular file is one here
    // (a link, a folder or a pipe is not), and a name whose key a record already uses would make
    // the index invalid for every later pass.
    void adoptFilesNamedByID(const std::vector<FolderEntry>& entries) {
        std::unordered_map<std::string_view, const DraftNote*> notes;
        for (const DraftNote& note : library_.notes) {
            notes.emplace(note.id, &note);
        }
        for (const FolderEntry& entry : entries) {
            if (entry.kind != EntryKind::file || !entry.name.ends_with(".txt")) {
                continue;
            }
            const std::string_view named = std::string_view(entry.name).substr(0, entry.name.size() - 4);
            if (!isUUID(named)) {
                continue;
            }
            const std::string id(named);
            if (index_.notes.contains(id) || taken_.recordUses(key(entry.name))) {
                continue;
            }
            auto note = notes.find(id);
            addRecord(id, DraftFileRecord{entry.name,
                                          adoptedDay(note == notes.end() ? nullptr : note->second, entry),
                                          std::nullopt, std::nullopt});
        }
    }

    std::string adoptedDay(const DraftNote* note, const FolderEntry& entry) const {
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
        if (!cloud_.keepsPlaceholders()) {
            return;
        }
        std::set<std::string> known;
        bool knownMade = false;
        for (const FolderEntry& entry : entries) {
            std::optional<std::string> name = placeholderTarget(entry.name);
            if (!name || !name->ends_with(".txt")) {
                continue;
            }
            if (!knownMade) {
                for (const auto& [id, record] : index_.notes) {
                    known.insert(record.fileName);
                    if (record.previousFileName) {
                        known.insert(*record.previousFileName);
                    }
                }
                knownMade = true;
            }
            if (known.contains(*name) || isUUID(std::string_view(*name).substr(0, name->size() - 4))) {
                requested_.insert(*name);
                cloud_.startDownloading(folder_ / *name);
            }
        }
    }

    // The records of the renames finished here are saved at once; records added before this wait
    // for the next save (see writeNoteFile).
    void finishPendingRenames() {
        bool finished = false;
        for (auto& [id, record] : index_.notes) {
            if (record.isTombstone() || !record.previousFileName || requested(record.fileName) ||
                requested(*record.previousFileName)) {
                continue;
            }
            if (listed(*record.previousFileName)) {
                if (listed(record.fileName)) {
                    throw RenameBlocked(*record.previousFileName, record.fileName);
                }
                files_.moveWithoutReplacing(folder_ / *record.previousFileName, folder_ / record.fileName);
                fileMoved(*record.previousFileName, record.fileName);
            }
            taken_.release(*record.previousFileName);
            record.previousFileName.reset();
            indexSaved_ = false;
            finished = true;
        }
        if (finished) {
            save();
        }
    }

    void takeInNotesCreatedElsewhere() {
        std::unordered_set<std::string_view> ids;
        for (const DraftNote& known : library_.notes) {
            ids.insert(known.id);
        }
        std::vector<DraftNote> added;
        for (const auto& [id, record] : index_.notes) {
            if (ids.contains(id) || record.isTombstone() || requested(record.fileName) ||
                record.previousFileName || !listed(record.fileName)) {
                continue;
            }
            std::string text;
            try {
                text = readNote(folder_, record.fileName, files_);
            } catch (NoteFileProblem& problem) {
                unavailable(id, std::move(problem));
                continue;
            }
            DraftNote note = makeNote_(id);
            note.text = text;
            note.syncedText = std::move(text);
            note.createdDay = record.createdDay;
            note.fileName = record.fileName;
            added.push_back(std::move(note));
        }
        for (DraftNote& note : added) {
            library_.notes.push_back(std::move(note));
            changed_ = true;
        }
    }

    const DraftNote& note(std::size_t position) const { return library_.notes[position]; }

    // The note at `position`, about to change. The first change of a note the pass met keeps a
    // copy of it as it was, for a pass that stops at its save (see undo()); an idle pass copies
    // nothing.
    DraftNote& changing(std::size_t position) {
        changed_ = true;
        if (position < metCount_ && !kept_[position]) {
            kept_[position] = true;
            originals_.emplace_back(position, library_.notes[position]);
        }
        return library_.notes[position];
    }

    // Whether the pass gives this note a file; `record` is its record, if any.
    bool takesPart(std::size_t position) {
        const DraftNote& current = note(position);
        return !current.deleted.value_or(false) && isUUID(current.id) && !requestedForID(current.id);
    }

    // Notes the index does not know get their records first, all saved at once before any of their
    // files is written (see writeNoteFile): a pass that ends in between leaves records without
    // files, which the next pass fills, and never a file that no record claims.
    void giveNewNotesRecords(std::size_t count) {
        for (std::size_t position = 0; position < count; ++position) {
            if (!takesPart(position) || index_.notes.contains(note(position).id)) {
                continue;
            }
            const DraftNote& current = note(position);
            if (!current.createdDay) {
                assignText(position, &DraftNote::createdDay, today());
            }
            const bool keeps = keepsItsFile(current);
            if (!keeps && current.fileName && listed(*current.fileName) &&
                taken_.recordUses(key(*current.fileName))) {
                // Another note's record holds the file this note was synced with: two machines gave
                // their notes one name at the same moment, and the engine kept the other index. The
                // file is that note's now; this one gets a file of its own, written afresh.
                assign(position, &DraftNote::syncedText, std::optional<std::string>());
            }
            std::string name = keeps ? *current.fileName : taken_.available(suggestedName(current), nullptr);
            addRecord(current.id, DraftFileRecord{name, *current.createdDay, std::nullopt, std::nullopt});
        }
    }

    std::string suggestedName(const DraftNote& current) {
        return DraftNote::fileNameFor(cache_.title(DraftNote::titleLine(current.text)),
                                      current.createdDay ? *current.createdDay : today());
    }

    void reconcile(std::size_t position) {
        // A record under an id that is no UUID would make the index invalid for every later pass
        // on every machine, so such a note (only a hand-edited recovery file has one) stays local.
        if (note(position).deleted.value_or(false) || !isUUID(note(position).id)) {
            return;
        }
        const std::string id = note(position).id;
        auto record = index_.notes.find(id);
        if (record != index_.notes.end() && record->second.isTombstone()) {
            assign(position, &DraftNote::deleted, std::optional(true));
            return;
        }
        if (requestedForID(id) || record == index_.notes.end()) {
            return;
        }
        if (requested(record->second.fileName) || record->second.previousFileName) {
            return;
        }
        assignText(position, &DraftNote::createdDay, record->second.createdDay);
        const std::string name = record->second.fileName;
        try {
            reconcileFile(position, name);
        } catch (NoteFileProblem& problem) {
            unavailable(id, std::move(problem));
            return;
        }
        if (note(position).fileMissing.value_or(false)) {
            return;
        }
        const bool keepsName = takeInConflictVersions(position, name);
        assignText(position, &DraftNote::fileName, name);
        if (!keepsName) {
            planRenameIfTitleChanged(position, name);
        }
    }

    // A note that the index does not know keeps the file it already has, unless another record
    // claims that name.
    bool keepsItsFile(const DraftNote& current) {
        return current.fileName && validName(*current.fileName) && listed(*current.fileName) &&
               !taken_.recordUses(key(*current.fileName));
    }

    // Whether the cache knows that the file, as listed, holds the note's synced text.
    bool holdsSyncedText(const std::string& name, const DraftNote& current) const {
        const FolderEntry* entry = listedEntry(name);
        if (!entry || !entry->stamp || !current.syncedText ||
            entry->stamp->size != static_cast<std::int64_t>(current.syncedText->size())) {
            return false;
        }
        std::optional<std::size_t> known = cache_.knownContent(name, entry->stamp);
        return known && *known == SyncCache::hash(*current.syncedText);
    }

    // The note files the reconciliation of the notes before `count` is going to read, read on a
    // few helper threads where the file system allows it, in the order the notes are reconciled
    // and while they are: a pass that adopts a folder or first meets a library spends most of its
    // time in each file's open and read, one after the other. Only the reads move; each text is
    // taken, and each failure met, where the note's reconciliation reads its file.
    void readAhead(std::size_t count) {
        if (!files_.usableFromThreads()) {
            return;
        }
        for (std::size_t position = 0; position < count; ++position) {
            if (readsItsFile(position)) {
                readOrder_.push_back(position);
            }
        }
        // A thread is worth starting for a few dozen files, not for the one a pass usually reads.
        constexpr std::size_t filesPerThread = 16;
        const std::size_t helpers = std::min<std::size_t>(
            {3, std::thread::hardware_concurrency(), readOrder_.size() / filesPerThread});
        if (helpers == 0) {
            readOrder_.clear();
            return;
        }
        readAhead_ = std::vector<ReadAhead>(count);
        for (std::size_t position : readOrder_) {
            readAhead_[position].name = index_.notes.find(note(position).id)->second.fileName;
            readAhead_[position].ahead = true;
        }
        readers_.reserve(helpers);
        try {
            for (std::size_t i = 0; i < helpers; ++i) {
                readers_.emplace_back([this](std::stop_token stop) { readFilesAhead(stop); });
            }
        } catch (const std::system_error&) {
            // Threads the system would not start leave their share to the others, or to the
            // reconciliation itself when none started.
        }
        if (readers_.empty()) {
            readAhead_.clear();
        }
    }

    // On a helper thread: the next file no helper took yet, until none is left.
    void readFilesAhead(const std::stop_token& stop) {
        for (std::size_t at; !stop.stop_requested() &&
                             (at = nextRead_.fetch_add(1, std::memory_order_relaxed)) < readOrder_.size();) {
            ReadAhead& slot = readAhead_[readOrder_[at]];
            try {
                slot.bytes = readText(folder_ / slot.name, files_);
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.done.store(true, std::memory_order_release);
            slot.done.notify_one();
        }
    }

    // The helpers are done once every note is reconciled; a pass that ends early stops them.
    void stopReadingAhead() {
        readers_.clear();
        readAhead_.clear();
    }

    // Whether reconcile() reads the note's file as the pass stands: the note is synced by its
    // record, which has no pending rename, and the listing has its file, which the cache does not
    // know.
    bool readsItsFile(std::size_t position) {
        const DraftNote& current = note(position);
        if (current.deleted.value_or(false) || !isUUID(current.id) || requestedForID(current.id)) {
            return false;
        }
        auto record = index_.notes.find(current.id);
        return record != index_.notes.end() && !record->second.isTombstone() &&
               !record->second.previousFileName && !requested(record->second.fileName) &&
               listed(record->second.fileName) && !holdsSyncedText(record->second.fileName, current);
    }

    std::string readNoteFile(std::size_t position, const std::string& name) {
        const FolderEntry* entry = listedEntry(name);
        std::string bytes = readAheadOr(position, name);
        cache_.remember(name, entry ? entry->stamp : std::nullopt, bytes, listedAt_);
        return bytes;
    }

    // The text read ahead for the note at `position` when it was of this file, else the file's
    // text read now.
    std::string readAheadOr(std::size_t position, const std::string& name) {
        if (position >= readAhead_.size() || !readAhead_[position].ahead ||
            readAhead_[position].name != name) {
            return readNote(folder_, name, files_);
        }
        ReadAhead& slot = readAhead_[position];
        slot.ahead = false;
        slot.done.wait(false, std::memory_order_acquire);
        if (slot.error) {
            try {
                std::rethrow_exception(std::exchange(slot.error, nullptr));
            } catch (const std::system_error& error) {
                throw NoteFileProblem{name, reasonFor(error)};
            }
        }
        return std::move(slot.bytes);
    }

    void setSyncedText(std::size_t position) {
        if (note(position).syncedText != note(position).text) {
            DraftNote& current = changing(position);
            current.syncedText = current.text;
        }
    }

    // New records go to the index before the first note file is written. A pass that writes none
    // (adopting files that are there already) saves them with its renames or at its end.
    void writeNoteFile(std::size_t position, const std::string& name) {
        if (!newRecordsSaved_) {
            save();
        }
        files_.replaceFile(folder_ / name, note(position).text);
        noteFilesWritten_ = true;
        fileWritten(name);
        setSyncedText(position);
    }

    void reconcileFile(std::size_t position, const std::string& name) {
        const DraftNote& current = note(position);
        std::optional<std::string> onDisk;
        // A file missing from the listing is looked for again before one is written in its place.
        if (listed(name) || files_.exists(folder_ / name)) {
            if (holdsSyncedText(name, current)) {
                // Only the note can have changed since the file was last met.
                assign(position, &DraftNote::fileMissing, std::optional<bool>());
                if (current.text != *current.syncedText) {
                    writeNoteFile(position, name);
                }
                return;
            }
            onDisk = readNoteFile(position, name);
        } else if (current.syncedText && current.fileName) {
            // Synced before and gone since: never recreated behind the user's back.
            assign(position, &DraftNote::fileMissing, std::optional(true));
            return;
        }
        assign(position, &DraftNote::fileMissing, std::optional<bool>());
        const std::string& text = current.text;
        const bool onlyTheNoteChanged = onDisk && current.syncedText && *onDisk == *current.syncedText;
        if (onDisk && *onDisk == text) {
            // The file's bytes are the text: they become the synced text without a copy.
            if (current.syncedText != text) {
                changing(position).syncedText = std::move(*onDisk);
            }
        } else if (!onDisk || onlyTheNoteChanged) {
            writeNoteFile(position, name);
        } else if (current.syncedText && text == *current.syncedText) {
            takeFile(position, std::move(*onDisk));
        } else {
            // Both sides changed, or the note never met this file: the local text lives on in a
            // copy that gets its own file in a later pass.
            DraftNote copy = makeNote_(newUUID());
            copy.text = text;
            if (library_.activeID == current.id) {
                library_.activeID = copy.id;
            }
            library_.notes.push_back(std::move(copy));
            takeFile(position, std::move(*onDisk));
        }
    }

    void takeFile(std::size_t position, std::string bytes) {
        DraftNote& current = changing(position);
        current.text = bytes;
        current.syncedText = std::move(bytes);
        current.folds.reset();
    }

    // Takes in each conflict version of the note file once, as a note of its own whose id follows
    // from the version, so that machines that meet the same version make the same note. A version
    // taken in by an earlier pass is in the stored library by now and is resolved. A version that
    // cannot be read as text is left as it is and named; the note syncs on. Returns whether the note
    // keeps its name for now: a version this pass took in lives only in this pass's library until a
    // later pass has resolved it, and one that cannot be read yet stays beside the note it belongs to.
    bool takeInConflictVersions(std::size_t position, const std::string& name) {
        const std::string id = note(position).id;
        bool keepsName = false;
        for (const CloudDrive::Version& version : cloud_.unresolvedConflictVersions(folder_ / name)) {
            ++versionsMet_;
            // A note file of the index is never a version, whatever its name looks like.
            if (taken_.recordUses(key(version.location.filename().string()))) {
                continue;
            }
            std::string versionKey = id + ":" + version.persistentIdentifier;
            auto& imported = library_.importedVersions;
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
            if (text != note(position).text && !hasNote(copyID)) {
                DraftNote copy = makeNote_(copyID);
                copy.text = std::move(text);
                library_.notes.push_back(std::move(copy));
            }
            imported.push_back(std::move(versionKey));
            changed_ = true;
            keepsName = true;
        }
        return keepsName;
    }

    // Conflict versions are few, so their notes are looked for one by one.
    bool hasNote(std::string_view id) const {
        return std::any_of(library_.notes.begin(), library_.notes.end(),
                           [&](const DraftNote& candidate) { return candidate.id == id; });
    }

    // A version that stays unresolved is met again by the next pass; its content is safe.
    void resolve(const CloudDrive::Version& version) {
        try {
            cloud_.resolve(version);
        } catch (const std::system_error&) {
        }
    }

    // Records of conflicting versions of the index that the index does not have yet; among
    // colliding names the first met wins. The versions are resolved once the index is saved. A
    // version that does not decode, or holds a record that is not valid, is left as it is and
    // named: a sync engine's conflict file of the index stays until the user moves it, and every
    // pass until then would end at it.
    void takeInIndexVersions() {
        indexVersions_.clear();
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
            const bool valid = std::all_of(other.notes.begin(), other.notes.end(), [&](const auto& entry) {
                return index_.notes.contains(entry.first) || validRecord(entry.first, entry.second);
            });
            if (!valid) {
                unusableIndexVersion(version, "holds a record that is not valid");
                continue;
            }
            for (auto& [id, record] : other.notes) {
                if (index_.notes.contains(id)) {
                    continue;
                }
                if (!taken_.recordUses(key(record.fileName))) {
                    if (record.previousFileName) {
                        taken_.claim(*record.previousFileName);
                    }
                    addRecord(id, std::move(record));
                }
            }
            indexVersions_.push_back(std::move(version));
        }
    }

    void unusableIndexVersion(const CloudDrive::Version& version, std::string reason) {
        unavailable_.push_back({"", version.location.filename().string(), std::move(reason), true});
    }

    // A note whose title calls for another name gets a pending rename in its record now; the
    // files move together at the end of the pass.
    void planRenameIfTitleChanged(std::size_t position, const std::string& name) {
        const DraftNote& current = note(position);
        std::string wanted = suggestedName(current);
        const std::string currentKey = key(name);
        DraftFileRecord& record = index_.notes.at(current.id);
        if (key(wanted) == currentKey && !taken_.otherRecordUses(currentKey, record, currentKey)) {
            return;
        }
        wanted = taken_.available(wanted, &record);
        if (key(wanted) == currentKey) {
            return;
        }
        record.fileName = wanted;
        record.previousFileName = name;
        indexSaved_ = false;
        taken_.claim(wanted);
        renames_.push_back({position, &record});
    }

    // The pending renames are saved before any file moves, so a pass that ends in between leaves
    // the next pass what it needs to finish the moves.
    void renameForNewTitles() {
        if (renames_.empty()) {
            return;
        }
        save();
        // The last file work of the pass: no name is chosen or looked up after it, so only the
        // stamp cache learns of the moves.
        filesMoved_ = true;
        for (auto [position, record] : renames_) {
            const std::string& from = *record->previousFileName;
            files_.moveWithoutReplacing(folder_ / from, folder_ / record->fileName);
            noteFilesWritten_ = true;
            cache_.forget(from);
            cache_.forget(record->fileName);
            record->previousFileName.reset();
            indexSaved_ = false;
            assignText(position, &DraftNote::fileName, record->fileName);
        }
    }

    // The records the versions of the index held are in the saved index now.
    void resolveIndexVersions() {
        for (const CloudDrive::Version& version : indexVersions_) {
            resolve(version);
        }
    }

    // On the mover's thread: the files, the records of the index and what the pass knows of the
    // index file only.
    void moveFiles() {
        try {
            for (auto [position, record] : renames_) {
                files_.moveWithoutReplacing(folder_ / *record->previousFileName, folder_ / record->fileName);
                record->previousFileName.reset();
            }
            writeIndex();
        } catch (...) {
            moveFailure_ = std::current_exception();
        }
    }

    DraftLibrary& library_;
    FileSystem& files_;
    CloudDrive& cloud_;
    const std::function<std::chrono::system_clock::time_point()>& now_;
    const fs::path& folder_;
    const fs::path& indexURL_;
    DraftFileIndex& index_;
    // Whether the index file holds index_ as it stands, and whether this pass wrote it.
    bool indexSaved_;
    bool indexWritten_ = false;
    // What the pass knows at the index's name: whether an entry is there, and its stamp (that of
    // the pass's own last write once it saved).
    bool indexFound_;
    std::optional<FileStamp> indexStamp_;
    bool noteFilesWritten_ = false;
    // Whether every record added by this pass is in the index file.
    bool newRecordsSaved_ = true;
    bool filesMoved_ = false;
    std::size_t versionsMet_ = 0;
    SyncCache& cache_;
    SyncCache::Clock::time_point listedAt_;
    bool& changed_;
    std::function<DraftNote(std::string)> makeNote_;
    std::vector<UnavailableNote>& unavailable_;
    TakenNames taken_;
    const std::vector<FolderEntry>& entries_;
    // Entries this pass wrote (a stamp not known yet) or moved away (none).
    std::unordered_map<std::string, std::optional<FolderEntry>> changedEntries_;
    std::set<std::string> requested_;
    // Notes and their records (the index's map keeps them in place).
    std::vector<std::pair<std::size_t, DraftFileRecord*>> renames_;
    // By the note's position: the file read ahead for it (`ahead` until its text is taken), and,
    // once `done`, its text or what reading it threw.
    struct ReadAhead {
        std::string name;
        bool ahead = false;
        std::atomic<bool> done = false;
        std::string bytes;
        std::exception_ptr error;
    };
    std::vector<ReadAhead> readAhead_;
    // The positions whose files are read ahead, in order, and the next one no helper took.
    std::vector<std::size_t> readOrder_;
    std::atomic<std::size_t> nextRead_ = 0;
    // After what they read into, so that they are stopped and joined before it goes.
    std::vector<std::jthread> readers_;
    std::exception_ptr moveFailure_;
    std::jthread mover_;
    std::vector<CloudDrive::Version> indexVersions_;
    // The notes the pass met, and each of them it changed as it was then (see changing()), with
    // what undo() needs of the rest of the library.
    std::size_t metCount_;
    std::vector<bool> kept_;
    std::vector<std::pair<std::size_t, DraftNote>> originals_;
    std::size_t importedCount_;
    std::string activeBefore_;
};

} // namespace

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
    std::optional<IndexAsRead> read;
    std::optional<SyncPass> pass;
    // A pass that renames files lets the recovery file be written while the files move, where the
    // file system may be used from two threads at once.
    bool movesBeside = false;
    if (!settled) {
        cache_->forgetSettled();
        read.emplace(readIndexOnce(indexURL, entries, files, *cache_));
        const bool changedBefore = changed;
        pass.emplace(
            library, environment_, syncFolder, indexURL, *read, entries, *cache_, listedAt, changed,
            [this](std::string id) { return newNote(std::move(id), {}); }, result.unavailableNotes);
        try {
            pass->run(entries);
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
        } catch (const IndexChangedMeanwhile&) {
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
        } catch (const IndexChangedMeanwhile&) {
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
