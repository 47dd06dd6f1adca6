#include "core/PosixFileSystem.hpp"
#include "tests/core/FaultFileSystem.hpp"
#include "tests/support/Files.hpp"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mirl::testing {
namespace {

namespace fs = std::filesystem;
using Step = FaultFileSystem::Step;

// Two error codes are equal only when value and category both match, so a thrown error has to
// carry generic_category to equal one of these.
std::error_code errnoCode(int value) {
    return {value, std::generic_category()};
}

// Returns a code of value 0 when the call throws nothing, so a missing failure shows up as a
// mismatch with the expected errno. An exception other than std::system_error passes through and
// fails the test.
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
    // The length is given because a string built from the bare literal would end at the NUL: 6
    // bytes, the NUL and 8 more make 15.
    files.replaceFile(file, std::string("second\0with nul", 15));
    EXPECT_EQ(files.readFile(file, LinkRule::skip), std::string("second\0with nul", 15));
    // A temporary left behind would be a second entry, as listFolder reports hidden names too.
    EXPECT_EQ(files.listFolder(temp.path()).size(), 1u);
}

// Given in pieces, the file holds them joined: empty ones, and more of them than one system call
// takes.
TEST_F(PosixFileSystemTest, ReplaceFromPiecesHoldsThemJoined) {
    fs::path file = temp / "library.json";
    std::vector<std::string> texts;
    std::string joined;
    for (int i = 0; i < 3000; ++i) {
        // Every seventh piece is empty, the very first included, so empty pieces turn up at the
        // start and between full ones.
        texts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + ",");
        joined += texts.back();
    }
    texts.push_back(std::string(1 << 20, 'x'));
    joined += texts.back();
    // The views are taken only after the last push_back: a growing vector moves its strings, and a
    // short string keeps its characters inside the object, so earlier views would dangle.
    const std::vector<std::string_view> pieces(texts.begin(), texts.end());
    files.replaceFile(file, pieces);
    EXPECT_EQ(files.readFile(file, LinkRule::skip), joined);
    // Nothing but empty pieces still replaces the file, which must end up empty and not keep its
    // old text.
    files.replaceFile(file, std::vector<std::string_view>{"", ""});
    EXPECT_EQ(files.readFile(file, LinkRule::skip), "");
    EXPECT_EQ(files.listFolder(temp.path()).size(), 1u);
}

TEST_F(PosixFileSystemTest, ReplaceKeepsTheModeOfTheFileItReplaces) {
    fs::path file = temp / "shared.txt";
    writeFile(file, "x");
    ::chmod(file.c_str(), 0640);
    files.replaceFile(file, "y");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A link planted under the target's name lends it nothing, and no set-id or sticky bit is ever
// carried over.
TEST_F(PosixFileSystemTest, ReplaceNeverCarriesSpecialModeBitsOrALinkTargetsMode) {
    fs::path privileged = temp / "privileged";
    writeFile(privileged, "");
    ASSERT_EQ(::chmod(privileged.c_str(), 06755), 0);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        mode_t expected;
    } cases[] = {
        {"new file", [](const fs::path&) {}, 0600},
        {"link to a set-id file", [&](const fs::path& file) { fs::create_symlink(privileged, file); }, 0600},
        {"set-id file",
         [](const fs::path& file) {
             writeFile(file, "");
             ::chmod(file.c_str(), 06755);
         },
         0755},
        {"sticky file",
         [](const fs::path& file) {
             writeFile(file, "");
             ::chmod(file.c_str(), 01644);
         },
         0644},
    };
    const mode_t mask = ::umask(0);
    for (const Case& c : cases) {
        fs::path file = temp / ".zenmirl-index.json";
        fs::remove(file);
        c.plant(file);
        files.replaceFile(file, "{}");
        struct stat info {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << c.name;
        EXPECT_EQ(info.st_mode & 07777, c.expected) << c.name;
    }
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(privileged.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 06755u) << "the link's target is untouched";
}

// The writer is killed in the middle of its write, as a crash or an OOM kill would end it.
TEST_F(PosixFileSystemTest, AWriterKilledMidWriteLeavesNothingVisible) {
    class KilledWhileWriting : public PosixFileSystem {
    protected:
        void writeAll(int fd, std::span<const std::string_view> pieces) override {
            const std::string_view half = pieces.front().substr(0, pieces.front().size() / 2);
            PosixFileSystem::writeAll(fd, std::span(&half, 1));
            ::raise(SIGKILL);
        }
    };
    fs::path file = temp / "note.txt";
    writeFile(file, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KilledWhileWriting().replaceFile(file, std::string(1 << 20, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(files.listFolder(temp.path()).size(), 1u);
}

// The index of a shared folder is replaced only over the version the writer read, and made only
// where none is; whatever another writer put there instead stays byte for byte.
TEST_F(PosixFileSystemTest, AConditionalReplaceWritesOnlyOverTheVersionItWasGiven) {
    const fs::path file = temp / ".zenmirl-index.json";
    auto stampOf = [&](const fs::path& path) { return files.listFolder(path.parent_path()).front().stamp; };
    auto putInPlace = [&](const std::string& bytes) {
        writeFile(temp / "incoming", bytes);
        fs::rename(temp / "incoming", file);
    };
    struct Case {
        const char* name;
        // Sets the folder up; returns what the writer expects to find.
        std::function<std::optional<FileStamp>()> seen;
        // What happens between the writer's look and its write.
        std::function<void()> meanwhile;
        bool written;
    };
    const std::vector<Case> cases = {
        {"nothing there, still nothing", [] { return std::nullopt; }, [] {}, true},
        {"nothing there, then a file moved in", [] { return std::nullopt; }, [&] { putInPlace("theirs"); },
         false},
        {"nothing there, then a link", [] { return std::nullopt; },
         [&] { fs::create_symlink(temp / "nowhere", file); }, false},
        {"the version read, untouched",
         [&] {
             putInPlace("read");
             return stampOf(file);
         },
         [] {}, true},
        {"the version read, moved away and back (only its change time moved)",
         [&] {
             putInPlace("read");
             return stampOf(file);
         },
         [&] {
             fs::rename(file, temp / "aside");
             fs::rename(temp / "aside", file);
         },
         true},
        {"the version read, then another of the same size moved in",
         [&] {
             putInPlace("read");
             return stampOf(file);
         },
         [&] { putInPlace("ours"); }, false},
        {"the version read, then written in place with the same size",
         [&] {
             putInPlace("read");
             return stampOf(file);
         },
         [&] {
             // Given a time of its own: two writes within one tick of the clock share one.
             writeFile(file, "mine");
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         },
         false},
        {"the version read, then removed",
         [&] {
             putInPlace("read");
             return stampOf(file);
         },
         [&] { fs::remove(file); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp.path());
        fs::create_directories(temp.path());
        const std::optional<FileStamp> expected = c.seen();
        c.meanwhile();
        std::map<std::string, std::string> before;
        for (const FolderEntry& entry : files.listFolder(temp.path()))
            before[entry.name] = entry.kind == EntryKind::link ? "link" : readFile(temp / entry.name);
        const std::optional<FileStamp> written = files.replaceFileIfUnchanged(file, "new", expected);
        EXPECT_EQ(written.has_value(), c.written);
        std::map<std::string, std::string> after;
        for (const FolderEntry& entry : files.listFolder(temp.path()))
            after[entry.name] = entry.kind == EntryKind::link ? "link" : readFile(temp / entry.name);
        if (!c.written) {
            EXPECT_EQ(after, before) << "left as the other writer left it, and no temporary";
            continue;
        }
        EXPECT_EQ(after, (std::map<std::string, std::string>{{file.filename().string(), "new"}}));
        // The stamp given back is the new file's, so the writer's next replace goes over its own.
        ASSERT_TRUE(sameVersion(*written, *stampOf(file)));
        EXPECT_TRUE(files.replaceFileIfUnchanged(file, "newer", written));
        EXPECT_EQ(readFile(file), "newer");
    }
}

// Where the file system refuses renameat2's flag, and hard links too, a new file still never
// replaces one that appeared.
TEST(ConditionalReplace, EveryFallbackOfTheFirstWriteRefusesToReplace) {
    const std::vector<std::vector<std::pair<Step, int>>> refusals = {
        {{Step::renameNoReplace, EINVAL}},
        {{Step::renameNoReplace, EINVAL}, {Step::hardLink, EPERM}},
    };
    for (const auto& refused : refusals) {
        SCOPED_TRACE(refused.size());
        TempFolder temp;
        FaultFileSystem files;
        for (auto [step, error] : refused)
            files.failAlways(step, error);
        const fs::path file = temp / "index.json";
        ASSERT_TRUE(files.replaceFileIfUnchanged(file, "first", std::nullopt));
        EXPECT_FALSE(files.replaceFileIfUnchanged(file, "second", std::nullopt));
        EXPECT_EQ(readFile(file), "first");
        EXPECT_EQ(files.listFolder(temp.path()).size(), 1u);
    }
}

// Where the file system has no unnamed files (FAT, exFAT, many FUSE and network mounts answer one
// of these), every write goes through a named hidden temporary instead, and leaves none behind;
// any other refusal is the write's failure.
TEST(NamedTemporary, WithoutUnnamedFilesEveryWriteStillLandsWhole) {
    for (int refusal : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE(refusal);
        TempFolder temp;
        FaultFileSystem files;
        files.failAlways(Step::openUnnamed, refusal);
        const fs::path file = temp / "library.json";
        files.replaceFile(file, "first");
        EXPECT_EQ(readFile(file), "first");
        auto stamp = files.replaceFileIfUnchanged(temp / "index.json", "new", std::nullopt);
        ASSERT_TRUE(stamp);
        EXPECT_TRUE(files.replaceFileIfUnchanged(temp / "index.json", "second", stamp));
        EXPECT_EQ(readFile(temp / "index.json"), "second");
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2)
            << "no temporary is left";
    }
    TempFolder temp;
    FaultFileSystem files;
    files.failAlways(Step::openUnnamed, EACCES);
    EXPECT_EQ(errorOf([&] { files.replaceFile(temp / "library.json", "refused"); }), errnoCode(EACCES));
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// Only our own pattern, regular files of ours, and only once no write can still be on them.
TEST_F(PosixFileSystemTest, StaleTemporariesOfOursAreRemovedAndNothingElse) {
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    auto plant = [&](const std::string& name, bool stale) {
        writeFile(temp / name, "left over");
        if (stale)
            fs::last_write_time(temp / name, old);
    };
    plant(".note.txt.zenmirl-AB12cd", true);
    plant("..zenmirl-index.json.zenmirl-x9Y8z7", true);
    plant(".library.json.zenmirl-QWERTY", false);
    plant(".note.txt.zenmirl-AB12c", true);
    plant("note.txt.zenmirl-AB12cd", true);
    plant(".note.txt.zenmirl-AB12c!", true);
    fs::create_directory(temp / ".folder.zenmirl-ABCDEF");
    fs::create_symlink(temp / "note.txt.zenmirl-AB12cd", temp / ".link.zenmirl-ABCDEF");
    if (::geteuid() == 0) {
        plant(".theirs.txt.zenmirl-ABCDEF", true);
        ASSERT_EQ(::lchown((temp / ".theirs.txt.zenmirl-ABCDEF").c_str(), 65534, 65534), 0);
    }
    files.removeStaleTemporaries(temp.path());
    std::set<std::string> left;
    for (const FolderEntry& entry : files.listFolder(temp.path()))
        left.insert(entry.name);
    EXPECT_FALSE(left.contains(".note.txt.zenmirl-AB12cd"));
    EXPECT_FALSE(left.contains("..zenmirl-index.json.zenmirl-x9Y8z7"));
    EXPECT_EQ(left.size(), ::geteuid() == 0 ? 7u : 6u)
        << "young, foreign-named, folders, links, others' files stay";
    files.removeStaleTemporaries(temp / "absent");
}

// A time past what the clock holds (a file dated after 2262) is no time at all, never an overflow.
TEST(FileTime, TimesTheClockCannotHoldAreNone) {
    using std::chrono::system_clock;
    EXPECT_EQ(fileTime(0, 0), system_clock::time_point());
    EXPECT_EQ(fileTime(1700000000, 5),
              system_clock::time_point(std::chrono::seconds(1700000000)) + std::chrono::nanoseconds(5));
    EXPECT_EQ(fileTime(-86400, 0), system_clock::time_point(-std::chrono::hours(24)));
    // A 64-bit count of nanoseconds ends a little after 9223372036 seconds, so 9223372037 is the
    // first whole second that does not fit, and its negative is the first one out of range on the
    // other side.
    for (std::int64_t seconds : std::initializer_list<std::int64_t>{9223372037, 67767976233532800, INT64_MAX,
                                                                    -9223372037, INT64_MIN})
        EXPECT_EQ(fileTime(seconds, 0), std::nullopt) << seconds;
    // The nanoseconds must stay below one second; a full 1000000000 is refused, not carried into
    // the seconds.
    EXPECT_EQ(fileTime(0, 1000000000u), std::nullopt);
}

// A sync engine removes files at any moment: one that goes between reading the folder and looking at
// the entry is left out, even when it is the last entry read, and the listing does not fail.
TEST_F(PosixFileSystemTest, AnEntryThatVanishesWhileTheFolderIsListedIsLeftOut) {
    fs::path file = temp / "note.sync-conflict.txt";
    std::atomic<bool> stop = false;
    // Creates and removes the folder's only file without pause, so that some listings read the
    // name and then find the entry gone.
    std::thread engine([&] {
        while (!stop) {
            ::close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            ::unlink(file.c_str());
        }
    });
    std::size_t failures = 0;
    std::string error;
    for (int i = 0; i < 20000 && failures == 0; ++i) {
        // Exceptions are caught inside the loop so that the join below is reached: destroying a
        // thread that was not joined ends the whole process.
        try {
            for (const FolderEntry& entry : files.listFolder(temp.path()))
                EXPECT_EQ(entry.name, file.filename().string());
        } catch (const std::system_error& thrown) {
            ++failures;
            error = thrown.what();
        }
    }
    // Must come before the join, since the thread loops until it sees the flag.
    stop = true;
    engine.join();
    EXPECT_EQ(failures, 0u) << error;
}

TEST_F(PosixFileSystemTest, AFileDatedAfterTheClocksRangeIsListedAndRead) {
    fs::path file = temp / "future.txt";
    writeFile(file, "from the year 3000");
    const struct timespec times[2] = {{32503680000, 0}, {32503680000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    std::vector<FolderEntry> entries = files.listFolder(temp.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].stamp.has_value()) << "such a file is always read, never trusted by its stamp";
    EXPECT_EQ(files.readFile(file, LinkRule::skip), "from the year 3000");
}

TEST_F(PosixFileSystemTest, LinksInTheFolderCountAsAbsentAndAreReplacedNotFollowed) {
    fs::path secret = temp / "secret";
    writeFile(secret, "private");
    fs::path link = temp / "note.txt";
    fs::create_symlink(secret, link);

    EXPECT_FALSE(files.exists(link, LinkRule::skip));
    EXPECT_TRUE(files.exists(link, LinkRule::follow));
    EXPECT_EQ(errorOf([&] { files.readFile(link, LinkRule::skip); }), errnoCode(ENOENT));
    EXPECT_EQ(files.readFile(link, LinkRule::follow), "private");
    EXPECT_EQ(errorOf([&] { files.creationDate(link, LinkRule::skip); }), errnoCode(ENOENT));

    files.replaceFile(link, "note");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readFile(link), "note");
    EXPECT_EQ(readFile(secret), "private");
}

TEST_F(PosixFileSystemTest, ReadRefusesWhatIsNotARegularFile) {
    fs::path fifo = temp / "pipe.txt";
    // Opening a pipe for reading normally waits for a writer. None exists here, so a read that did
    // not guard against this would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(errorOf([&] { files.readFile(fifo, LinkRule::skip); }), errnoCode(EINVAL));
    EXPECT_EQ(errorOf([&] { files.readFile(temp.path(), LinkRule::skip); }), errnoCode(EISDIR));
    EXPECT_EQ(errorOf([&] { files.readFile(temp / "absent", LinkRule::skip); }), errnoCode(ENOENT));
    // A missing parent folder also means absent, not an error.
    EXPECT_FALSE(files.exists(temp / "absent/below", LinkRule::skip));
}

TEST_F(PosixFileSystemTest, ListsHiddenEntriesInByteOrderWithoutFollowingLinks) {
    writeFile(temp / "b.txt", "");
    writeFile(temp / "..zenmirl-index.json.icloud", "");
    writeFile(temp / "A.txt", "");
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
    writeFile(temp / "file", "");
    EXPECT_EQ(errorOf([&] { files.createFolders(temp / "file/sub"); }), errnoCode(ENOTDIR));
}

TEST_F(PosixFileSystemTest, CreationDateIsTheBirthTimeWhenTheFileSystemHasOne) {
    fs::path file = temp / "x";
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    writeFile(file, "");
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
        writeFile(temp / "from.txt", "moved");
        writeFile(temp / "taken.txt", "kept");
        fs::create_symlink(temp / "nowhere", temp / "dangling.txt");

        files.moveWithoutReplacing(temp / "from.txt", temp / "to.txt");
        EXPECT_EQ(readFile(temp / "to.txt"), "moved") << c.name;
        EXPECT_FALSE(fs::exists(temp / "from.txt")) << c.name;

        for (const char* target : {"taken.txt", "dangling.txt"}) {
            EXPECT_EQ(errorOf([&] { files.moveWithoutReplacing(temp / "to.txt", temp / target); }),
                      errnoCode(EEXIST))
                << c.name << " onto " << target;
            EXPECT_EQ(readFile(temp / "to.txt"), "moved") << c.name;
        }
        EXPECT_EQ(readFile(temp / "taken.txt"), "kept") << c.name;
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
    writeFile(temp / "from.txt", "moved");
    EXPECT_EQ(errorOf([&] { files.moveWithoutReplacing(temp / "from.txt", temp / "to.txt"); }),
              errnoCode(EIO));
    EXPECT_EQ(readFile(temp / "from.txt"), "moved");
    EXPECT_FALSE(fs::exists(temp / "to.txt"));
    files.moveWithoutReplacing(temp / "from.txt", temp / "to.txt");
    EXPECT_EQ(readFile(temp / "to.txt"), "moved");
}

} // namespace
} // namespace mirl::testing
