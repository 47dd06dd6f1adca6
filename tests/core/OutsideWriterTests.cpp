#include "core/StoreError.hpp"
#include "tests/core/FaultFileSystem.hpp"
#include "tests/core/SyncFixture.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace mirl::testing {
namespace {

using Contents = std::map<std::string, std::string>;

class OutsideWriter : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        environment.files = files;
    }

    // Writes in place, as nano and many editors save: the same file, emptied first.
    static void truncate(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
    static void writeInPlace(const fs::path& path, const std::string& bytes) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    std::shared_ptr<FaultFileSystem> files = std::make_shared<FaultFileSystem>();
};

// A pass between the editor's truncate and its write must not take the empty file for the user's
// edit: that renamed the file under the editor, whose later saves went to a file no record names.
TEST_F(OutsideWriter, AnEditorSavingInPlaceKeepsTheNotesFileBetweenTruncateAndWrite) {
    DraftStore s = store({note(idA, "Groceries: milk")});
    ASSERT_TRUE(s.sync());
    const fs::path file = folder / "Groceries_20250301.txt";
    ASSERT_TRUE(fs::exists(file));

    truncate(file);
    s.sync();
    EXPECT_TRUE(fs::exists(file)) << "the file was renamed under the editor";
    EXPECT_EQ(noteWithID(s, idA).text, "Groceries: milk");

    writeInPlace(file, "Groceries: milk, bread");
    s.sync();
    EXPECT_EQ(noteWithID(s, idA).text, "Groceries: milk, bread");
    EXPECT_EQ(noteWithID(s, idA).fileName, "Groceries_20250301.txt");
    EXPECT_EQ(s.library().notes.size(), 1u);
    EXPECT_EQ(folderContents(),
              (Contents{{"Groceries_20250301.txt", "Groceries: milk, bread"},
                        {std::string(indexFileName), read(folder / std::string(indexFileName))}}));
}

// A file the user really emptied is taken once a second look finds it as the first left it.
TEST_F(OutsideWriter, AFileLeftEmptyIsTakenAtTheNextLook) {
    DraftStore s = store({note(idA, "Groceries: milk"), note(idB, "Other")});
    ASSERT_TRUE(s.sync());
    truncate(folder / "Groceries_20250301.txt");
    write(folder / "Other_20250301.txt", "Other, edited");

    s.sync();
    EXPECT_EQ(noteWithID(s, idA).text, "Groceries: milk");
    EXPECT_EQ(noteWithID(s, idB).text, "Other, edited") << "the other notes sync on meanwhile";

    s.sync();
    EXPECT_EQ(noteWithID(s, idA).text, "");
    EXPECT_EQ(s.library().notes.size(), 2u);
}

// On FAT a name with characters it refuses gives EPERM or EINVAL; that note waits and says why,
// while every other note syncs.
TEST_F(OutsideWriter, ANoteWhoseFileTheFileSystemRefusesWaitsAndTheOthersSyncOn) {
    for (const int error : {EPERM, EINVAL}) {
        SCOPED_TRACE(error);
        fs::remove_all(folder);
        files->refusedNames = {{"Refused_20250301.txt", error}};
        DraftStore s = store({note(idA, "Groceries"), note(idB, "Refused"), note(idC, "Other")});

        const SyncResult result = s.sync();
        EXPECT_TRUE(result.changed);
        EXPECT_EQ(read(folder / "Groceries_20250301.txt"), "Groceries");
        EXPECT_EQ(read(folder / "Other_20250301.txt"), "Other");
        EXPECT_FALSE(fs::exists(folder / "Refused_20250301.txt"));
        ASSERT_EQ(result.unavailableNotes.size(), 1u);
        EXPECT_EQ(result.unavailableNotes[0].id, idB);
        EXPECT_EQ(result.unavailableNotes[0].fileName, "Refused_20250301.txt");
        EXPECT_NE(
            result.unavailableNotes[0].reason.find(std::error_code(error, std::generic_category()).message()),
            std::string::npos)
            << result.unavailableNotes[0].reason;
        EXPECT_TRUE(result.unavailableNotes[0].nameRefused);
        EXPECT_FALSE(noteWithID(s, idB).syncedText);

        // The other notes keep syncing while the one waits.
        write(folder / "Other_20250301.txt", "Other, edited");
        const SyncResult again = s.sync();
        EXPECT_EQ(noteWithID(s, idC).text, "Other, edited");
        EXPECT_EQ(again.unavailableNotes.size(), 1u);
        EXPECT_EQ(noteWithID(s, idB).text, "Refused");
    }
}

// A title whose name the folder's file system refuses keeps the note in its file, with the notice;
// the pass and the other notes go on. Both with the moves in the pass and beside the recovery
// file's write.
TEST_F(OutsideWriter, ARenameTheFileSystemRefusesKeepsTheNoteInItsFile) {
    for (const bool threads : {false, true}) {
        SCOPED_TRACE(threads);
        fs::remove_all(folder);
        files->threads = threads;
        files->refusedNames.clear();
        DraftStore s = store({note(idA, "Groceries"), note(idB, "Other")});
        ASSERT_TRUE(s.sync());
        files->refusedNames = {{"Refused_20250301.txt", EPERM}};
        s.update(idA, "Refused", 1, std::nullopt);
        write(folder / "Other_20250301.txt", "Other, edited");

        const SyncResult result = s.sync();
        EXPECT_EQ(noteWithID(s, idB).text, "Other, edited");
        EXPECT_EQ(read(folder / "Groceries_20250301.txt"), "Refused");
        EXPECT_FALSE(fs::exists(folder / "Refused_20250301.txt"));
        EXPECT_EQ(index().notes.at(idA), (DraftFileRecord{"Groceries_20250301.txt", "20250301", {}, {}}));
        EXPECT_EQ(noteWithID(s, idA).fileName, "Groceries_20250301.txt");
        ASSERT_EQ(result.unavailableNotes.size(), 1u);
        EXPECT_EQ(result.unavailableNotes[0].id, idA);
        EXPECT_EQ(result.unavailableNotes[0].fileName, "Refused_20250301.txt");
        EXPECT_TRUE(result.unavailableNotes[0].nameRefused);

        // Once the file system takes the name, the file follows the title.
        files->refusedNames.clear();
        s.sync();
        EXPECT_EQ(read(folder / "Refused_20250301.txt"), "Refused");
        EXPECT_EQ(noteWithID(s, idA).fileName, "Refused_20250301.txt");
    }
}

} // namespace
} // namespace mirl::testing
