#pragma once

#include "core/DraftFileIndex.hpp"
#include "core/DraftStore.hpp"
#include "core/FileSystem.hpp"
#include "core/SyncCache.hpp"
#include "core/SyncFolderView.hpp"
#include "core/SyncIndexFile.hpp"
#include "core/SyncLibraryEdit.hpp"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The renames of note files in one sync pass. Private to the store's sync code.
namespace mirl::sync {

// A rename is first a pending rename in the note's record (the new fileName, the old one as
// previousFileName), durable in the index before the file moves, so that a pass that ends in
// between leaves the next one what it needs to finish the move; only then does the file move.
class Renames {
public:
    Renames(FileSystem& files, const std::filesystem::path& folder, PassIndex& index, FolderView& view,
            LibraryEdit& notes, SyncCache& cache, std::vector<UnavailableNote>& unavailable)
        : files_(files), folder_(folder), index_(index), view_(view), notes_(notes), cache_(cache),
          unavailable_(unavailable) {}
    Renames(const Renames&) = delete;
    Renames& operator=(const Renames&) = delete;
    ~Renames() {
        if (mover_.joinable()) {
            mover_.join();
        }
    }

    // Finishes the renames an earlier pass left pending in the index, except those that involve a
    // name for which `waits` holds (a file being downloaded); saves the index when any finished.
    // Throws RenameBlocked when a file holds the new name as well as one the old.
    void finishPending(const std::function<bool(const std::string&)>& waits);

    // The note at `position`, whose file is `name`, calls for the name `wanted`: when that (or the
    // first free name from it) is another name, its record gets a pending rename now; the files
    // move together in moveAll() or startMoving().
    void plan(std::size_t position, const std::string& name, std::string wanted);

    // Whether any rename is planned.
    bool any() const { return !planned_.empty(); }

    // Saves the index with the pending renames, then moves the files one after the other; each
    // record then loses its previousFileName (the caller saves the index after).
    void moveAll();

    // moveAll() with the moves and the save of the index after them on a thread of their own, so
    // that the caller's write of the recovery file runs beside them; finishMoving() waits for them.
    // As in moveAll(), the index with the pending renames is durable before the first move. The
    // notes take their new names at once: a pass that ends before every move is done leaves the
    // rest pending in that index, and the next pass finishes them whatever names the notes carry.
    void startMoving();

    // Throws what the moves or the save after them threw; IndexChangedMeanwhile only once every
    // file moved.
    void finishMoving();

    // Whether the pass started moving files, and whether a note file moved.
    bool started() const { return started_; }
    bool movedFiles() const { return moved_; }

private:
    // On the mover's thread: the files, the records of the index and what the pass knows of the
    // index file only.
    void moveFiles();
    // Moves the record's file to its new name. A name the folder's file system refuses (FAT's
    // rules are not ours) puts the record back to the name it had, and the note keeps that file
    // with its notice: one note's title must not stop every pass. Returns whether the file moved.
    bool move(const std::string& id, DraftFileRecord& record, std::vector<UnavailableNote>& refused);

    FileSystem& files_;
    const std::filesystem::path& folder_;
    PassIndex& index_;
    FolderView& view_;
    LibraryEdit& notes_;
    SyncCache& cache_;
    std::vector<UnavailableNote>& unavailable_;
    // The notes whose files the mover moves, in the order of planned_ (it never reads the library),
    // and the moves it found refused, told once it is done.
    std::vector<std::string> movingIDs_;
    std::vector<UnavailableNote> refused_;
    // Notes and their records (the index's map keeps them in place).
    std::vector<std::pair<std::size_t, DraftFileRecord*>> planned_;
    // The stamps of the records whose moves the mover finishes, in the order of planned_.
    std::vector<RecordStamp> finished_;
    bool started_ = false;
    bool moved_ = false;
    std::exception_ptr moveFailure_;
    std::jthread mover_;
};

} // namespace mirl::sync
