#pragma once

#include "core/CloudDrive.hpp"
#include "core/DraftFileIndex.hpp"
#include "core/DraftStore.hpp"
#include "core/SyncCache.hpp"
#include "core/SyncConflictIntake.hpp"
#include "core/SyncFolderView.hpp"
#include "core/SyncIndexFile.hpp"
#include "core/SyncLibraryEdit.hpp"
#include "core/SyncReadAhead.hpp"
#include "core/SyncRenames.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One sync pass over the folder. Private to the store's sync code (DraftStoreSync.cpp).
namespace mirl::sync {

// One run of the file work of a pass: the folder as listed once at its start, the index it keeps
// current, the names taken and the names whose download this pass asked for. Notes and records
// that involve a requested name wait for a later pass, when the file is there. Every change to
// the library sets `changed`.
class SyncPass {
public:
    SyncPass(DraftLibrary& library, const DraftStoreEnvironment& environment,
             const std::filesystem::path& folder, const std::filesystem::path& indexURL, IndexAsRead& read,
             const std::vector<FolderEntry>& entries, SyncCache& cache, SyncCache::Clock::time_point listedAt,
             bool& changed, std::function<DraftNote(std::string)> makeNote,
             std::vector<UnavailableNote>& unavailable);

    void run();

    // The file work that follows the reconciliation: the moves of the files whose notes' titles
    // call for other names, then the index without the pending renames.
    void finish();

    // Whether finish() moves files.
    bool moves() const { return renames_.any(); }

    // finish() with the moves and the last save of the index beside the caller (Renames).
    void startMoves() { renames_.startMoving(); }
    // Throws what the moves or the save after them threw; IndexChangedMeanwhile only once every
    // file moved.
    void finishMoves() {
        renames_.finishMoving();
        intake_.resolveIndexVersions();
    }

    // Whether the pass wrote the index, or started to.
    bool wroteIndex() const { return index_.written(); }

    // Whether the pass wrote or moved a note file that the library now records.
    bool wroteNoteFiles() const { return noteFilesWritten_ || renames_.movedFiles(); }

    // Puts the library back as the pass found it (LibraryEdit::undo).
    void undo() { notes_.undo(); }

    // Whether the pass found the folder and the library in step: it changed nothing, wrote nothing
    // and met nothing that it leaves for a later pass.
    bool leftEverythingAsItWas() const {
        return !notes_.changed && !view_.changedAny() && !renames_.started() && !index_.written() &&
               unavailable_.empty() && requested_.empty() && !intake_.metAny() && !waited_;
    }

private:
    const DraftNote& note(std::size_t position) const { return notes_.note(position); }
    bool requested(const std::string& name) const { return !requested_.empty() && requested_.contains(name); }
    bool requestedForID(const std::string& id) const { return !requested_.empty() && requested(id + ".txt"); }
    std::string today() const { return DraftNote::dayString(now_()); }
    std::string key(std::string_view name) { return view_.key(name); }
    void unavailable(const std::string& id, NoteFileProblem problem) {
        unavailable_.push_back(
            {id, std::move(problem.name), std::move(problem.reason), false, problem.nameRefused});
    }

    void adoptFilesNamedByID();
    void adoptDroppedFiles();
    std::string adoptedDay(const DraftNote* note, const FolderEntry& entry) const;
    void requestDownloads();
    void takeInNotesCreatedElsewhere();
    bool takesPart(std::size_t position);
    bool emptyAndUnwritten(const DraftNote& candidate) const;
    bool folderHoldsNotes() const;
    void leaveEmptyUnwrittenNotes();
    void giveNewNotesRecords(std::size_t count);
    std::string suggestedName(const DraftNote& current);
    bool keepsItsFile(const DraftNote& current);
    void readAhead(std::size_t count);
    bool readsItsFile(std::size_t position);
    void reconcile(std::size_t position);
    bool outlivesTombstone(std::size_t position, DraftFileRecord& record);
    void cameBack(std::size_t position);
    bool movedElsewhere(std::size_t position, const std::string& name);
    std::optional<std::string> formerFile(std::size_t position, const std::string& name);
    bool holdsSyncedText(const std::string& name, const DraftNote& current) const;
    std::string readNoteFile(std::size_t position, const std::string& name);
    void setSyncedText(std::size_t position);
    void writeNoteFile(std::size_t position, const std::string& name);
    void reconcileFile(std::size_t position, const std::string& name);
    bool stillEmptying(const std::string& name, const DraftNote& current, const std::string& onDisk);
    void takeFile(std::size_t position, std::string bytes);
    void keepSharedBefore(std::size_t position);
    bool mergedWithFile(std::size_t position, const std::string& name, const std::string& onDisk);

    FileSystem& files_;
    CloudDrive& cloud_;
    const std::function<std::chrono::system_clock::time_point()>& now_;
    const std::filesystem::path& folder_;
    SyncCache& cache_;
    SyncCache::Clock::time_point listedAt_;
    std::function<DraftNote(std::string)> makeNote_;
    std::vector<UnavailableNote>& unavailable_;
    LibraryEdit notes_;
    PassIndex index_;
    FolderView view_;
    ConflictIntake intake_;
    ReadAhead readAhead_;
    Renames renames_;
    std::set<std::string> requested_;
    bool noteFilesWritten_ = false;
    // A note was left for a later pass because its file may still be being written.
    bool waited_ = false;
    // The shared text of the note being reconciled as it was before the pass changed it, once it
    // did: the base that the file's conflict versions merge from.
    std::optional<std::optional<std::string>> sharedBefore_;
};

} // namespace mirl::sync
