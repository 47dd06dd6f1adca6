#pragma once

#include "core/PosixFileSystem.hpp"
#include "core/SyncCache.hpp"
#include "core/SyncFolderView.hpp"
#include "core/SyncIndexFile.hpp"
#include "core/SyncLibraryEdit.hpp"
#include "tests/core/SyncFixture.hpp"

#include <memory>
#include <optional>

namespace mirl::testing {

// The parts of one sync pass over the fixture's folder as it stands, for the tests of each part
// on its own: the index read, the folder listed, the library held.
class SyncPassPartsTest : public SyncTest {
protected:
    // Lists the folder and reads the index, as a pass starts; `library` is the library it meets.
    // A part made from the ones before must go first.
    void begin(std::shared_ptr<FileSystem> used = posixFileSystem()) {
        notes.reset();
        view.reset();
        records.reset();
        cache = std::make_unique<SyncCache>();
        files = std::move(used);
        fs::create_directories(folder);
        entries = files->listFolder(folder);
        asRead = sync::readIndexOnce(indexURL, entries, *files, *cache);
        records.emplace(asRead, indexURL, *files, *cache, environment.now);
        view.emplace(entries, asRead.index, *cache, *files);
        notes.emplace(library, changed);
    }

    fs::path indexURL = folder / std::string(indexFileName);
    std::shared_ptr<FileSystem> files;
    std::unique_ptr<SyncCache> cache;
    std::vector<FolderEntry> entries;
    sync::IndexAsRead asRead;
    DraftLibrary library;
    bool changed = false;
    std::optional<sync::PassIndex> records;
    std::optional<sync::FolderView> view;
    std::optional<sync::LibraryEdit> notes;
};

} // namespace mirl::testing
