#include "core/StoreError.hpp"
#include "core/SyncRenames.hpp"
#include "tests/core/SyncPassParts.hpp"

namespace mirl::testing {
namespace {

// The real file system, which notes at each move what the index file held then.
class WatchedMoves final : public PosixFileSystem {
public:
    explicit WatchedMoves(fs::path indexURL) : indexURL_(std::move(indexURL)) {}
    void moveWithoutReplacing(const fs::path& from, const fs::path& to) override {
        indexAtMoves.push_back(decodeIndex(mirl::testing::readFile(indexURL_)));
        PosixFileSystem::moveWithoutReplacing(from, to);
    }
    std::vector<DraftFileIndex> indexAtMoves;

private:
    fs::path indexURL_;
};

DraftFileRecord unstamped(DraftFileRecord record) {
    EXPECT_TRUE(record.changed) << record.fileName << ": every change is stamped";
    record.changed.reset();
    return record;
}

class SyncRenames : public SyncPassPartsTest {
protected:
    // Notes A and B in files of their old titles, which now call for new ones.
    void twoNotesRetitled() {
        renames.reset();
        DraftFileIndex written;
        written.notes[idA] = {"Old A_20250301.txt", "20250301", {}, {}};
        written.notes[idB] = {"Old B_20250301.txt", "20250301", {}, {}};
        writeIndex(written);
        write(folder / "Old A_20250301.txt", "New A");
        write(folder / "Old B_20250301.txt", "New B");
        library.notes = {note(idA, "New A"), note(idB, "New B")};
        watched = std::make_shared<WatchedMoves>(indexURL);
        begin(watched);
        renames.emplace(*files, folder, *records, *view, *notes, *cache, unavailable);
        renames->plan(0, "Old A_20250301.txt", "New A_20250301.txt");
        renames->plan(1, "Old B_20250301.txt", "New B_20250301.txt");
    }

    // Every move met the index with both pending renames in the file.
    void expectEveryMoveAfterThePendingRenames() {
        ASSERT_EQ(watched->indexAtMoves.size(), 2u);
        for (const DraftFileIndex& met : watched->indexAtMoves) {
            EXPECT_EQ(unstamped(met.notes.at(idA)),
                      (DraftFileRecord{"New A_20250301.txt", "20250301", "Old A_20250301.txt", {}}));
            EXPECT_EQ(unstamped(met.notes.at(idB)),
                      (DraftFileRecord{"New B_20250301.txt", "20250301", "Old B_20250301.txt", {}}));
        }
    }

    void reset() {
        renames.reset();
        fs::remove_all(folder);
        library = {};
    }

    std::shared_ptr<WatchedMoves> watched;
    std::vector<UnavailableNote> unavailable;
    std::optional<sync::Renames> renames;
};

// A crash between a move and the save of its pending rename would leave a file that no record
// names: the note then looks missing on every machine and its text sits in an orphan file.
TEST_F(SyncRenames, ThePendingRenamesAreDurableBeforeTheFirstMoveOnEitherPath) {
    twoNotesRetitled();
    renames->moveAll();
    expectEveryMoveAfterThePendingRenames();
    records->save();
    EXPECT_EQ(index().notes.at(idA), (DraftFileRecord{"New A_20250301.txt", "20250301", {}, {}}));
    EXPECT_EQ(read(folder / "New B_20250301.txt"), "New B");

    reset();
    twoNotesRetitled();
    renames->startMoving();
    EXPECT_EQ(notes->note(0).fileName, "New A_20250301.txt") << "the notes take their names at once";
    renames->finishMoving();
    expectEveryMoveAfterThePendingRenames();
    EXPECT_TRUE(records->saved());
    EXPECT_EQ(index().notes.at(idB), (DraftFileRecord{"New B_20250301.txt", "20250301", {}, {}}));
    EXPECT_EQ(read(folder / "New A_20250301.txt"), "New A");
}

TEST_F(SyncRenames, APendingRenameFinishesOrIsBlockedByAFileUnderTheNewName) {
    DraftFileIndex written;
    written.notes[idA] = {"New A_20250301.txt", "20250301", "Old A_20250301.txt", {}};
    written.notes[idB] = {"New B_20250301.txt", "20250301", "Old B_20250301.txt", {}};
    writeIndex(written);
    write(folder / "Old A_20250301.txt", "A");
    // B's file moved already, before the pass that moved it ended.
    write(folder / "New B_20250301.txt", "B");
    begin();
    sync::Renames renamed(*files, folder, *records, *view, *notes, *cache, unavailable);
    renamed.finishPending([](const std::string&) { return false; });
    EXPECT_EQ(index().notes.at(idA), (DraftFileRecord{"New A_20250301.txt", "20250301", {}, {}}));
    EXPECT_EQ(index().notes.at(idB), (DraftFileRecord{"New B_20250301.txt", "20250301", {}, {}}));
    EXPECT_EQ(read(folder / "New A_20250301.txt"), "A");

    writeIndex(written);
    write(folder / "Old B_20250301.txt", "B elsewhere");
    begin();
    sync::Renames blocked(*files, folder, *records, *view, *notes, *cache, unavailable);
    EXPECT_THROW(blocked.finishPending([](const std::string&) { return false; }), RenameBlocked);
    EXPECT_EQ(read(folder / "Old B_20250301.txt"), "B elsewhere") << "neither file is touched";
    EXPECT_EQ(read(folder / "New B_20250301.txt"), "B");

    // A name being downloaded waits.
    begin();
    sync::Renames waiting(*files, folder, *records, *view, *notes, *cache, unavailable);
    waiting.finishPending([](const std::string& name) { return name == "Old B_20250301.txt"; });
    EXPECT_EQ(index().notes.at(idB).previousFileName, "Old B_20250301.txt");
}

} // namespace
} // namespace mirl::testing
