#pragma once

#include "core/DraftFileIndex.hpp"
#include "core/FileSystem.hpp"
#include "core/IndexMerge.hpp"
#include "core/SyncCache.hpp"
#include "core/TakenNames.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The index file as one sync pass reads and writes it. Private to the store's sync code.
namespace mirl::sync {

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

// Reads and checks the index, unless the cache knows the file as it stands. A link counts as no
// index. `entries` is the folder's listing, sorted by name.
IndexAsRead readIndexOnce(const std::filesystem::path& indexURL, const std::vector<FolderEntry>& entries,
                          FileSystem& files, SyncCache& cache);

// The records a pass keeps current and what it knows of the file that holds them: whether the file
// holds them as they stand, and what is at the index's name, so that a save writes only over the
// version the pass met.
class PassIndex {
public:
    PassIndex(IndexAsRead& read, const std::filesystem::path& indexURL, FileSystem& files, SyncCache& cache,
              std::function<std::chrono::system_clock::time_point()> now)
        : records(read.index), url_(indexURL), files_(files), cache_(cache), now_(std::move(now)),
          saved_(read.onDisk), found_(read.found), stamp_(read.foundStamp) {}

    DraftFileIndex& records;

    // The stamp of a record changed now: after every stamp of the records (the clock's memory is
    // the index itself, which holds every change this machine has seen) and every stamp it gave.
    RecordStamp tick() {
        if (!seenKnown_) {
            seen_ = latestStamp(records);
            seenKnown_ = true;
        }
        seen_ = nextStamp(seen_, now_(), cache_.writer);
        return *seen_;
    }
    // Records came in from elsewhere, with stamps the clock has not seen.
    void mergedIn() {
        seenKnown_ = false;
        saved_ = false;
        newRecordsSaved_ = false;
    }

    // A record changed: the next save writes.
    void changed() { saved_ = false; }
    // A new record, which claims its name; it reaches the file before any note file is written
    // for it (see newRecordsSaved()).
    void add(const std::string& id, DraftFileRecord record, TakenNames& taken) {
        record.changed = tick();
        taken.claim(record.fileName);
        records.notes[id] = std::move(record);
        saved_ = false;
        newRecordsSaved_ = false;
    }

    bool saved() const { return saved_; }
    // Whether every record added by this pass is in the index file.
    bool newRecordsSaved() const { return newRecordsSaved_; }
    // Whether this pass wrote the index file, or started to.
    bool written() const { return written_; }

    // Writes the index unless it holds these records already, and only over the file the pass
    // read, or, where it found none, only where none is yet; a later save of the pass goes over
    // its own write. Throws IndexChangedMeanwhile when another file is there.
    void save() {
        if (saved_) {
            return;
        }
        cache_.forgetIndex();
        written_ = true;
        write();
        saved_ = true;
        newRecordsSaved_ = true;
    }

    // The records as they stand, written as save() writes them, whether or not they are saved;
    // touches only the records and what is known of the file, so that it may run on another
    // thread while the pass's own thread leaves both alone.
    void write() {
        if (!writeIndexOver(found_, stamp_, encodeIndex(records), url_, files_)) {
            throw IndexChangedMeanwhile{};
        }
    }

    // A write() that runs elsewhere is about to start: the file is no longer what the cache knows.
    void writingElsewhere() {
        cache_.forgetIndex();
        written_ = true;
    }
    // It ended, having written the records (`saved`) or not.
    void wroteElsewhere(bool saved) {
        saved_ = saved;
        newRecordsSaved_ = newRecordsSaved_ || saved;
    }

private:
    const std::filesystem::path& url_;
    FileSystem& files_;
    SyncCache& cache_;
    std::function<std::chrono::system_clock::time_point()> now_;
    bool seenKnown_ = false;
    std::optional<RecordStamp> seen_;
    bool saved_;
    bool written_ = false;
    bool newRecordsSaved_ = true;
    // What the pass knows at the index's name: whether an entry is there, and its stamp (that of
    // the pass's own last write once it saved).
    bool found_;
    std::optional<FileStamp> stamp_;
};

} // namespace mirl::sync
