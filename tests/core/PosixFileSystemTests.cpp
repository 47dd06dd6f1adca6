#include "core/PosixFileSystem.hpp"
#include "tests/core/FaultFileSystem.hpp"
#include "tests/core/TempFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace mirl::testing {
namespace {

namespace fs = std::filesystem;
using Step = FaultFileSystem::Step;

std::error_code errnoCode(int value) {
    return {value, std::generic_category()};
}

template <typename Call> std::error_code errorOf(Call call) {
    try {
        call();
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

class PosixFileSystemTest : public ::testing::Test {
protected:
    TempFolder temp;
    PosixFileSystem files;
};

TEST_F(PosixFileSystemTest, ReplaceWritesDurablyAndLeavesNoTemporaryFile) {
    fs::path file = temp / "note.txt";
    files.replaceFile(file, "first");
    files.replaceFile(file, std::string("second\0with nul", 15));
    EXPECT_EQ(files.readFile(file, LinkRule::skip), std::string("second\0with nul", 15));
    EXPECT_EQ(files.listFolder(temp.path()).size(), 1u);
}

TEST_F(PosixFileSystemTest, ReplaceKeepsTheModeOfTheFileItReplaces) {
    fs::path file = temp / "shared.txt";
    writeBytes(file, "x");
    ::chmod(file.c_str(), 0640);
    files.replaceFile(file, "y");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(PosixFileSystemTest, LinksInTheFolderCountAsAbsentAndAreReplacedNotFollowed) {
    fs::path secret = temp / "secret";
    writeBytes(secret, "private");
    fs::path link = temp / "note.txt";
    fs::create_symlink(secret, link);

    EXPECT_FALSE(files.exists(link, LinkRule::skip));
    EXPECT_TRUE(files.exists(link, LinkRule::follow));
    EXPECT_EQ(errorOf([&] { files.readFile(link, LinkRule::skip); }), errnoCode(ENOENT));
    EXPECT_EQ(files.readFile(link, LinkRule::follow), "private");
    EXPECT_EQ(errorOf([&] { files.creationDate(link, LinkRule::skip); }), errnoCode(ENOENT));

    files.replaceFile(link, "note");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(link), "note");
    EXPECT_EQ(readBytes(secret), "private");
}

TEST_F(PosixFileSystemTest, ReadRefusesWhatIsNotARegularFile) {
    fs::path fifo = temp / "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(errorOf([&] { files.readFile(fifo, LinkRule::skip); }), errnoCode(EINVAL));
    EXPECT_EQ(errorOf([&] { files.readFile(temp.path(), LinkRule::skip); }), errnoCode(EISDIR));
    EXPECT_EQ(errorOf([&] { files.readFile(temp / "absent", LinkRule::skip); }), errnoCode(ENOENT));
    EXPECT_FALSE(files.exists(temp / "absent/below", LinkRule::skip));
}

TEST_F(PosixFileSystemTest, ListsHiddenEntriesInByteOrderWithoutFollowingLinks) {
    writeBytes(temp / "b.txt", "");
    writeBytes(temp / "..zenmirl-index.json.icloud", "");
    writeBytes(temp / "A.txt", "");
    fs::create_directory(temp / "sub");
    fs::create_symlink(temp / "sub", temp / "link");

    std::vector<std::string> names;
    std::vector<EntryKind> kinds;
    for (const FolderEntry& entry : files.listFolder(temp.path())) {
        names.push_back(entry.name);
        kinds.push_back(entry.kind);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"..zenmirl-index.json.icloud", "A.txt", "b.txt", "link", "sub"}));
    EXPECT_EQ(kinds, (std::vector<EntryKind>{EntryKind::file, EntryKind::file, EntryKind::file,
                                             EntryKind::link, EntryKind::folder}));
    EXPECT_EQ(errorOf([&] { files.listFolder(temp / "absent"); }), errnoCode(ENOENT));
}

TEST_F(PosixFileSystemTest, CreateFoldersMakesParentsAndStopsAtAFile) {
    files.createFolders(temp / "a/b/c");
    files.createFolders(temp / "a/b/c");
    EXPECT_TRUE(fs::is_directory(temp / "a/b/c"));
    writeBytes(temp / "file", "");
    EXPECT_EQ(errorOf([&] { files.createFolders(temp / "file/sub"); }), errnoCode(ENOTDIR));
}

TEST_F(PosixFileSystemTest, CreationDateIsTheBirthTimeWhenTheFileSystemHasOne) {
    fs::path file = temp / "x";
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    writeBytes(file, "");
    auto created = files.creationDate(file, LinkRule::follow);
    if (created) {
        EXPECT_GE(*created, before);
        EXPECT_LE(*created, std::chrono::system_clock::now() + std::chrono::seconds(2));
    }
    EXPECT_EQ(errorOf([&] { files.creationDate(temp / "absent", LinkRule::follow); }), errnoCode(ENOENT));
}

// Each way of moving must refuse to replace, with the source left where it was.
TEST(MoveWithoutReplacing, EveryFallbackRefusesToReplace) {
    struct Case {
        const char* name;
        std::vector<std::pair<Step, int>> refused;
    } cases[] = {
        {"renameat2", {}},
        {"link and unlink", {{Step::renameNoReplace, EINVAL}}},
        {"check and rename", {{Step::renameNoReplace, EINVAL}, {Step::hardLink, EPERM}}},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        FaultFileSystem files;
        for (auto [step, error] : c.refused)
            files.failAlways(step, error);
        writeBytes(temp / "from.txt", "moved");
        writeBytes(temp / "taken.txt", "kept");
        fs::create_symlink(temp / "nowhere", temp / "dangling.txt");

        files.moveWithoutReplacing(temp / "from.txt", temp / "to.txt");
        EXPECT_EQ(readBytes(temp / "to.txt"), "moved") << c.name;
        EXPECT_FALSE(fs::exists(temp / "from.txt")) << c.name;

        for (const char* target : {"taken.txt", "dangling.txt"}) {
            EXPECT_EQ(errorOf([&] { files.moveWithoutReplacing(temp / "to.txt", temp / target); }),
                      errnoCode(EEXIST))
                << c.name << " onto " << target;
            EXPECT_EQ(readBytes(temp / "to.txt"), "moved") << c.name;
        }
        EXPECT_EQ(readBytes(temp / "taken.txt"), "kept") << c.name;
        EXPECT_TRUE(fs::is_symlink(temp / "dangling.txt")) << c.name;
        EXPECT_EQ(errorOf([&] { files.moveWithoutReplacing(temp / "absent", temp / "new.txt"); }),
                  errnoCode(ENOENT))
            << c.name;
    }
}

// Both names left behind would make every later pass fail on a pending rename whose two files
// exist.
TEST(MoveWithoutReplacing, AnUnlinkThatFailsAfterTheLinkTakesTheNewNameAwayAgain) {
    TempFolder temp;
    FaultFileSystem files;
    files.failAlways(Step::renameNoReplace, EINVAL);
    files.fail(Step::unlink, EIO);
    writeBytes(temp / "from.txt", "moved");
    EXPECT_EQ(errorOf([&] { files.moveWithoutReplacing(temp / "from.txt", temp / "to.txt"); }),
              errnoCode(EIO));
    EXPECT_EQ(readBytes(temp / "from.txt"), "moved");
    EXPECT_FALSE(fs::exists(temp / "to.txt"));
    files.moveWithoutReplacing(temp / "from.txt", temp / "to.txt");
    EXPECT_EQ(readBytes(temp / "to.txt"), "moved");
}

} // namespace
} // namespace mirl::testing
