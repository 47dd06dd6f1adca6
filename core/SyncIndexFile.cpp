#include "core/SyncIndexFile.hpp"

#include "core/StoreError.hpp"
#include "core/SyncFolderView.hpp"

namespace mirl::sync {
namespace fs = std::filesystem;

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

} // namespace mirl::sync
