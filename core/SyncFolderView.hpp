#pragma once

#include "core/DraftFileIndex.hpp"
#include "core/FileSystem.hpp"
#include "core/SyncCache.hpp"
#include "core/TakenNames.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

// The sync folder as one pass sees it. Private to the store's sync code, like DraftFileIndex.hpp.
namespace mirl::sync {

// A note file the pass cannot use. Only its note waits; the pass goes on with the others.
struct NoteFileProblem {
    std::string name;
    std::string reason;
    bool nameRefused = false;
};

// What is wrong with a note file, in words a user can act on.
std::string reasonFor(const std::system_error& error);
// Whether an error creating or renaming a file says that the folder's file system takes no such
// name (FAT gives EPERM or EINVAL for characters it refuses, others EILSEQ or ENAMETOOLONG).
bool refusesName(const std::system_error& error);

// A note file's text; any failure to read it is the note's problem, not the pass's.
std::string readNote(const std::filesystem::path& folder, const std::string& name, FileSystem& files);

// The entry of this name in a listing sorted by name, or null.
const FolderEntry* entryNamed(const std::vector<FolderEntry>& entries, std::string_view name);

// The folder as listed once at the start of a pass, kept current with the pass's own file work,
// and the names taken in it, so that no step of the pass lists the folder again.
class FolderView {
public:
    FolderView(const std::vector<FolderEntry>& entries, const DraftFileIndex& index, SyncCache& cache,
               FileSystem& files)
        : entries_(entries), cache_(cache), files_(files) {
        taken_.emplace(index, entries, cache.keys);
    }

    const std::vector<FolderEntry>& entries() const { return entries_; }
    FileSystem& files() { return files_; }

    // Whether the folder has an entry of this name that is no link.
    bool listed(const std::string& name) const {
        const FolderEntry* found = entry(name);
        return found && found->kind != EntryKind::link;
    }

    // The entry of this name as this pass left it, or null.
    const FolderEntry* entry(const std::string& name) const;

    // A file this pass wrote: listed, with a stamp that is not known yet.
    void fileWritten(const std::string& name);
    void fileMoved(const std::string& from, const std::string& to);

    // Whether the pass wrote or moved any entry.
    bool changedAny() const { return !changed_.empty(); }

    TakenNames& taken() { return *taken_; }
    // The records changed wholesale (versions of the index merged in before any file work).
    void recountNames(const DraftFileIndex& index) {
        taken_.reset();
        taken_.emplace(index, entries_, cache_.keys);
    }
    std::string key(std::string_view name) { return cache_.keys.of(name); }
    NameKeys& keys() { return cache_.keys; }

private:
    const std::vector<FolderEntry>& entries_;
    SyncCache& cache_;
    FileSystem& files_;
    // Entries this pass wrote (a stamp not known yet) or moved away (none).
    std::unordered_map<std::string, std::optional<FolderEntry>> changed_;
    std::optional<TakenNames> taken_;
};

} // namespace mirl::sync
