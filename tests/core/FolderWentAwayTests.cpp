#include "core/StoreError.hpp"
#include "tests/core/SyncFixture.hpp"

namespace mirl::testing {
namespace {

using Contents = std::map<std::string, std::string>;

// A sync folder that went away (a drive unplugged from under its mount point, a folder moved and
// an empty one made in its place) is no mass deletion: the pass writes nothing there and marks
// nothing missing, and once the folder is back, syncing goes on, with what was typed meanwhile.
class FolderWentAway : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        live.emplace(store({note(idA, "Alpha"), note(idB, "Beta")}));
        ASSERT_TRUE(live->sync());
    }

    // A pass while the folder is away: unavailable, nothing written, nothing marked missing.
    void expectAway(const std::string& how) {
        const Contents before = folderContents();
        const DraftLibrary library = live->library();
        const SyncResult result = live->sync();
        EXPECT_TRUE(result.folderUnavailable) << how;
        EXPECT_FALSE(result.changed) << how;
        EXPECT_EQ(folderContents(), before) << how;
        EXPECT_EQ(live->library(), library) << how;
        for (const DraftNote& n : live->library().notes) {
            EXPECT_TRUE(n.isVisible()) << how << ": " << n.id;
        }
    }

    // After the folder is back: every note has its file, the one typed meanwhile too.
    void expectBack(const std::string& how) {
        const SyncResult result = live->sync();
        EXPECT_FALSE(result.folderUnavailable) << how;
        EXPECT_EQ(read(folder / "Alpha_20250301.txt"), "Alpha") << how;
        EXPECT_EQ(read(folder / "Typed_20250301.txt"), "Typed\nmeanwhile") << how;
        for (const DraftNote& n : live->library().notes) {
            EXPECT_TRUE(n.isVisible()) << how << ": " << n.id;
        }
        EXPECT_FALSE(live->sync()) << how;
    }

    std::optional<DraftStore> live;
};

TEST_F(FolderWentAway, AnEmptyFolderInItsPlaceIsNoMassDeletion) {
    fs::rename(folder, root / "Unplugged");
    fs::create_directory(folder);
    live->update(idC, "Typed\nmeanwhile", 1, std::nullopt);
    expectAway("another, empty folder");
    fs::remove(folder);
    fs::rename(root / "Unplugged", folder);
    expectBack("the folder is back");
}

TEST_F(FolderWentAway, TheSameFolderThatLostItsIndexAndEveryFileAtOnceIsAway) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        fs::rename(entry.path(), root / entry.path().filename());
    }
    live->update(idC, "Typed\nmeanwhile", 1, std::nullopt);
    expectAway("same folder, emptied");
    for (const std::string name : {"Alpha_20250301.txt", "Beta_20250301.txt", ".zenmirl-index.json"}) {
        fs::rename(root / name, folder / name);
    }
    expectBack("the files are back");
}

// Another object at the folder's path without the index is away even when it holds a file of a
// note (what was on the mount point before the drive was mounted, a stale copy): the others are
// not missing, and nothing is written into it.
TEST_F(FolderWentAway, AnotherFolderHoldingOneNotesFileButNoIndexIsAway) {
    fs::rename(folder, root / "Unplugged");
    fs::create_directory(folder);
    fs::copy_file(root / "Unplugged/Alpha_20250301.txt", folder / "Alpha_20250301.txt");
    live->update(idC, "Typed\nmeanwhile", 1, std::nullopt);
    expectAway("another folder with one note's file");
    fs::remove_all(folder);
    fs::rename(root / "Unplugged", folder);
    expectBack("the folder is back");
}

// A folder with an index is the sync folder, whatever object it is now: restored from a backup,
// copied to a new drive.
TEST_F(FolderWentAway, AnotherFolderWithTheIndexIsTakenAsTheSyncFolder) {
    fs::rename(folder, root / "Old");
    fs::copy(root / "Old", folder);
    live->update(idC, "Typed\nmeanwhile", 1, std::nullopt);
    expectBack("a copy of the folder");
}

// One missing file is an ordinary deletion; only losing the index and all files at once is not.
TEST_F(FolderWentAway, ANoteFileDeletedAloneIsStillMissing) {
    fs::remove(folder / "Beta_20250301.txt");
    const SyncResult result = live->sync();
    EXPECT_FALSE(result.folderUnavailable);
    EXPECT_TRUE(noteWithID(*live, idB).fileMissing.value_or(false));
}

TEST_F(FolderWentAway, NoDeletionWritesIntoAFolderThatWentAway) {
    fs::rename(folder, root / "Unplugged");
    fs::create_directory(folder);
    live->update(idC, "Never synced", 1, std::nullopt);
    EXPECT_EQ(errorOf([&] { live->trash(idC, 1, std::nullopt, [](const fs::path&) {}); }),
              StoreError::fileWriteUnknown);
    EXPECT_TRUE(folderContents().empty()) << "no tombstone in the stand-in folder";
    EXPECT_FALSE(noteWithID(*live, idC).deleted.has_value());
}

} // namespace
} // namespace mirl::testing
