#include "core/ConflictFileDrive.hpp"
#include "core/StoreError.hpp"
#include "tests/core/FaultFileSystem.hpp"
#include "tests/core/SyncFixture.hpp"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace mirl::testing {
namespace {

using Contents = std::map<std::string, std::string>;

class DraftStoreSync : public SyncTest {
protected:
    // A store whose notes were all synced into the folder by a first pass.
    DraftStore synced(std::vector<DraftNote> notes, const std::string& recoveryName = "library.json") {
        // The check is an EXPECT because an ASSERT cannot be used in a function that returns a
        // value. A failed first pass is therefore reported, but the test still goes on.
        DraftStore made = store(std::move(notes), recoveryName);
        EXPECT_TRUE(made.sync());
        return made;
    }
    // Reads the optional name without a check, so the note must already have been given a file. It
    // returns a copy, which stays valid when a later pass renames the file.
    std::string fileOf(const DraftStore& s, const std::string& id) { return *noteWithID(s, id).fileName; }
    // Worked out on each call, so it follows a test that points the fixture at another folder.
    const fs::path indexPath() const { return folder / std::string(indexFileName); }
};

TEST_F(DraftStoreSync, FirstPassWritesEachNoteAndAnIdlePassWritesNothing) {
    DraftStore s = store({note(idA, "Groceries: milk\neggs"), note(idB, "")});
    ASSERT_TRUE(s.sync());

    EXPECT_EQ(folderContents(), (Contents{{"Groceries_20250301.txt", "Groceries: milk\neggs"},
                                          {"未命名_20250301.txt", ""},
                                          {".zenmirl-index.json", encodeIndex(stampedIndex())}}));
    EXPECT_EQ(index().notes.at(idA), (DraftFileRecord{"Groceries_20250301.txt", "20250301", {}, {}}));
    const DraftNote& a = noteWithID(s, idA);
    EXPECT_EQ(a.syncedText, a.text);
    EXPECT_EQ(a.fileName, "Groceries_20250301.txt");
    EXPECT_EQ(s.library().syncedFolder, folder.string());

    const auto indexBefore = identity(indexPath());
    const auto fileBefore = identity(folder / "Groceries_20250301.txt");
    const std::string recoveryBefore = read(root / "library.json");
    EXPECT_FALSE(s.sync());
    EXPECT_EQ(identity(indexPath()), indexBefore);
    EXPECT_EQ(identity(folder / "Groceries_20250301.txt"), fileBefore);
    EXPECT_EQ(read(root / "library.json"), recoveryBefore);
}

// A file system whose clock did not move since the first pass: every listed stamp carries that one
// moment, so an edit in place that keeps the size leaves the stamp exactly as it was.
class StampedSync : public DraftStoreSync {
protected:
    void SetUp() override {
        DraftStoreSync::SetUp();
        const auto moment =
            std::chrono::duration_cast<std::chrono::nanoseconds>(fixedNow().time_since_epoch()).count();
        // Applies to each stamp as it is listed. The files on disk keep their true times, and only
        // what the store sees is frozen at the fixed moment.
        files->restamp = [moment](FileStamp& stamp) {
            stamp.modifiedNanoseconds = stamp.changedNanoseconds = moment;
        };
        environment.files = files;
    }
    // Moves the store's clock, not the stamps, so the delay is the age that a file appears to have
    // when a pass looks at it. Call it before building the store.
    void passesRunAfter(std::chrono::milliseconds delay) {
        environment.now = [delay] { return fixedNow() + delay; };
    }
    std::shared_ptr<FaultFileSystem> files = std::make_shared<FaultFileSystem>();
};

TEST_F(StampedSync, AnEditInTheSameSecondAsThePassWithTheSameSizeIsTakenIn) {
    // Half a second after the stamp, a later write could still bear the same time. Both texts are
    // 15 bytes long, so size and stamp agree before and after the edit and only reading the file
    // again can reveal it. An idle pass in between must not settle the matter.
    passesRunAfter(std::chrono::milliseconds(500));
    DraftStore s = synced({note(idA, "Title\nsame size")});
    EXPECT_FALSE(s.sync());
    write(folder / fileOf(s, idA), "Title\nSAME SIZE");
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(noteWithID(s, idA).text, "Title\nSAME SIZE");
}

TEST_F(StampedSync, AnIdlePassReadsNoFileThatChangedClearlyBeforeIt) {
    // Ten seconds put the stamps clearly in the past, so an unchanged stamp can now stand for
    // unchanged content.
    passesRunAfter(std::chrono::seconds(10));
    DraftStore s = synced({note(idA, "Title\nkept"), note(idB, "Other\nkept")});
    EXPECT_FALSE(s.sync()) << "reads back what the first pass wrote";
    // Counted only after the second pass, because the first pass wrote the files and the second
    // still has to read them back once. From here on the number must not grow.
    const std::size_t reads = files->count(FaultFileSystem::Step::readFile);
    EXPECT_FALSE(s.sync());
    EXPECT_EQ(files->count(FaultFileSystem::Step::readFile), reads);
    // A pass that has work to do (the library changed) still takes the index and the files it knows
    // from the cache.
    s.update(idB, "Other\nkept, and typed", 1, std::nullopt);
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(files->count(FaultFileSystem::Step::readFile), reads);

    // The stamp stays frozen, so the size alone gives this edit away: 10 bytes become 22. The
    // removed file shows by its absence from the listing.
    write(folder / fileOf(s, idA), "Title\nedited elsewhere");
    fs::remove(folder / fileOf(s, idB));
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(noteWithID(s, idA).text, "Title\nedited elsewhere");
    EXPECT_TRUE(noteWithID(s, idB).fileMissing.value_or(false));
}

// A file system whose clock ticks once a pass, seen in the tick of the pass: a time up to
// `settledUntil` (real nanoseconds) shows as long past, a later one as the pass's own moment. An
// edit in place of the same size whose modification time is then set back differs from the file
// before it in its change time alone, and the next such edit in the same tick not at all: the
// cache may trust neither, or the second edit passes for the first.
class CoarseClockSync : public DraftStoreSync {
protected:
    void SetUp() override {
        DraftStoreSync::SetUp();
        using std::chrono::nanoseconds;
        const std::int64_t past =
            std::chrono::duration_cast<nanoseconds>((fixedNow() - std::chrono::minutes(1)).time_since_epoch())
                .count();
        const std::int64_t tick =
            std::chrono::duration_cast<nanoseconds>(fixedNow().time_since_epoch()).count();
        files->restamp = [this, past, tick](FileStamp& stamp) {
            stamp.modifiedNanoseconds = stamp.modifiedNanoseconds <= settledUntil ? past : tick;
            stamp.changedNanoseconds = stamp.changedNanoseconds <= settledUntil ? past : tick;
        };
        environment.files = files;
        environment.now = [] { return fixedNow() + std::chrono::milliseconds(500); };
    }
    // What changed so far looks long settled; every later change shows the pass's moment. The
    // file system's own clock, coarser than the system's, says where one ends.
    void settleEverythingSoFar() {
        settledUntil = freshChangeTime();
        while (freshChangeTime() <= settledUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::int64_t freshChangeTime() {
        write(root / "probe", "");
        struct stat probe {};
        EXPECT_EQ(::stat((root / "probe").c_str(), &probe), 0);
        return probe.st_ctim.tv_sec * 1000000000LL + probe.st_ctim.tv_nsec;
    }
    std::int64_t settledUntil = 0;
    std::shared_ptr<FaultFileSystem> files = std::make_shared<FaultFileSystem>();
};

TEST_F(CoarseClockSync, EachEditOfTheSameSizeWithItsModificationTimeSetBackIsTakenIn) {
    DraftStore s = synced({note(idA, "Alpha\nfirst")});
    settleEverythingSoFar();
    EXPECT_FALSE(s.sync()) << "reads back what the first pass wrote, now long settled";
    const std::size_t reads = files->count(FaultFileSystem::Step::readFile);
    EXPECT_FALSE(s.sync());
    EXPECT_EQ(files->count(FaultFileSystem::Step::readFile), reads) << "the cache knows the settled file";
    const fs::path file = folder / fileOf(s, idA);
    for (const std::string text : {"Alpha\nFIRST", "Alpha\nfIRst"}) {
        SCOPED_TRACE(text);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        write(file, text);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        EXPECT_TRUE(s.sync());
        EXPECT_EQ(noteWithID(s, idA).text, text);
    }
}

// The index as the cache keeps it, too: a record another machine changed in place (here the note's
// day, which keeps the size) under a modification time set back is read.
TEST_F(CoarseClockSync, AnIndexEditedInPlaceWithItsModificationTimeSetBackIsRead) {
    DraftStore s = synced({note(idA, "Alpha")});
    settleEverythingSoFar();
    EXPECT_FALSE(s.sync());
    EXPECT_FALSE(s.sync());
    std::string bytes = read(indexPath());
    const std::string day = R"("createdDay":"20250301")";
    ASSERT_NE(bytes.find(day), std::string::npos) << bytes;
    bytes.replace(bytes.find(day), day.size(), R"("createdDay":"20250302")");
    struct stat before {};
    ASSERT_EQ(::stat(indexPath().c_str(), &before), 0);
    write(indexPath(), bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, indexPath().c_str(), times, 0), 0);
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(noteWithID(s, idA).createdDay, "20250302");
}

// Files that look long settled to every pass, which then takes a pass that found the folder and
// the library in step as proof that the next one would find the same, for as long as neither
// changed. Each change below comes after such a pass and must still be met.
class SettledSync : public DraftStoreSync {
protected:
    void SetUp() override {
        DraftStoreSync::SetUp();
        // The wrapper goes into the environment before any test body builds a store, so even the
        // first pass sees settled stamps.
        files->restamp = stampsLongSettled();
        environment.files = files;
    }
    std::shared_ptr<FaultFileSystem> files = std::make_shared<FaultFileSystem>();
};

TEST_F(SettledSync, EveryChangeAfterTheFolderSettledIsMet) {
    struct Case {
        std::string what;
        // Change runs once the folder has settled and check runs after one more pass. That pass
        // must also report a change, so skipping it on the strength of the earlier one would fail
        // the test.
        std::function<void(DraftStore&)> change;
        std::function<void(DraftStore&)> check;
    };
    const std::vector<Case> cases = {
        {"an outside edit of the same size whose modification time was put back",
         [&](DraftStore& s) {
             const fs::path file = folder / fileOf(s, idA);
             // The new text has the old size, and the old access and modification times are put
             // back. Setting times moves the file's status change time, though, so that is the
             // part of the stamp that still tells of the edit.
             struct stat before {};
             ASSERT_EQ(::stat(file.c_str(), &before), 0);
             write(file, "Alpha\nSAME SIZE");
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         },
         [&](DraftStore& s) { EXPECT_EQ(noteWithID(s, idA).text, "Alpha\nSAME SIZE"); }},
        {"a note typed into", [&](DraftStore& s) { s.update(idA, "Alpha\ntyped", 1, std::nullopt); },
         [&](DraftStore& s) { EXPECT_EQ(read(folder / fileOf(s, idA)), "Alpha\ntyped"); }},
        {"a note typed into whose first write failed",
         [&](DraftStore& s) {
             s.update(idA, "Alpha\ntyped", 1, std::nullopt);
             // The pass throws before the note reaches its file. The loop's next pass must write
             // it, so a failed attempt may not count as having brought folder and library into
             // step, nor may the note count as written.
             files->fail(FaultFileSystem::Step::createTemporary, EIO);
             EXPECT_THROW(s.sync(), std::system_error);
         },
         [&](DraftStore& s) { EXPECT_EQ(read(folder / fileOf(s, idA)), "Alpha\ntyped"); }},
        {"a new note", [&](DraftStore& s) { s.update(idC, "Gamma", 0, std::nullopt); },
         [&](DraftStore&) { EXPECT_EQ(read(folder / "Gamma_20250301.txt"), "Gamma"); }},
        {"a note of another machine",
         [&](DraftStore&) {
             DraftFileIndex written = index();
             written.notes[idC] = {"Theirs_20240101.txt", "20240101", {}, {}};
             writeIndex(written);
             write(folder / "Theirs_20240101.txt", "Theirs");
         },
         [&](DraftStore& s) { EXPECT_EQ(noteWithID(s, idC).text, "Theirs"); }},
        {"a file removed", [&](DraftStore& s) { fs::remove(folder / fileOf(s, idB)); },
         [&](DraftStore& s) { EXPECT_TRUE(noteWithID(s, idB).fileMissing.value_or(false)); }},
        {"a conflict version that the drive keeps outside the folder",
         [&](DraftStore& s) {
             // Nothing in the folder or the library changes here, so their state alone cannot show
             // that a pass has no work: the drive has to be asked as well.
             cloud->versions[fileOf(s, idA)] = {{"v1", "Alpha\nother machine"}};
         },
         [&](DraftStore& s) { EXPECT_EQ(s.library().notes.back().text, "Alpha\nother machine"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder and a drive without versions, so a file or version
        // planted by the case before cannot leak in.
        fs::remove_all(folder);
        cloud->versions.clear();
        DraftStore s = synced({note(idA, "Alpha\nsame size"), note(idB, "Beta")});
        // Three passes lead up to the change: the first writes, the second reads back, and the
        // third must neither read a file nor report a change.
        EXPECT_FALSE(s.sync()) << "reads back what the first pass wrote";
        const std::size_t reads = files->count(FaultFileSystem::Step::readFile);
        EXPECT_FALSE(s.sync()) << "finds the folder settled";
        EXPECT_EQ(files->count(FaultFileSystem::Step::readFile), reads);
        c.change(s);
        EXPECT_TRUE(s.sync());
        c.check(s);
    }
}

// A pass that read an outside edit and then stopped at its save, because another machine's index
// came in, leaves the note as it found it; the edit is still only in the file, whose bytes the
// note held for a moment. The next pass must take it in as an edit, not count the file as the
// note's synced text (its size and its stamp, known to the cache, are what the stopped pass read),
// or the note's own text would go over it.
TEST_F(SettledSync, AnOutsideEditReadByAPassThatStoppedAtItsSaveIsTakenInByTheNext) {
    const std::string idD = "DDDDDDDD-0000-4000-8000-000000000004";
    DraftStore s = synced({note(idA, "Alpha\nsame size"), note(idB, "Beta")});
    EXPECT_FALSE(s.sync()) << "reads back what the first pass wrote";
    const fs::path file = folder / fileOf(s, idA);
    write(file, "Alpha\nSAME SIZE");
    // Typed here: a new note, whose record the pass saves before anything else.
    s.update(idD, "Delta", 1, std::nullopt);
    const std::string theirs = read(indexPath());
    bool arrived = false;
    files->beforeReplacingIfUnchanged = [&](const fs::path& path) {
        if (path == indexPath() && !arrived) {
            arrived = true;
            write(root / "incoming.json", theirs);
            fs::rename(root / "incoming.json", indexPath());
        }
    };
    const DraftLibrary before = s.library();
    EXPECT_FALSE(s.sync());
    ASSERT_TRUE(arrived);
    EXPECT_EQ(s.library(), before);

    EXPECT_TRUE(s.sync());
    EXPECT_EQ(noteWithID(s, idA).text, "Alpha\nSAME SIZE");
    EXPECT_EQ(read(file), "Alpha\nSAME SIZE");
    s.update(idA, "Alpha\nSAME SIZE, typed on", 1, std::nullopt);
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(read(file), "Alpha\nSAME SIZE, typed on");
}

TEST_F(DraftStoreSync, AnOutsideEditIsTakenInAndClearsFolds) {
    DraftNote a = note(idA, "Title\nold");
    // Folds belong to the text they were made in, so taking in other text has to drop them.
    a.folds = std::vector<DraftFold>{{0, 3, true}};
    DraftStore s = synced({a});
    write(folder / fileOf(s, idA), "Title\nedited elsewhere");
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(noteWithID(s, idA).text, "Title\nedited elsewhere");
    EXPECT_EQ(noteWithID(s, idA).syncedText, "Title\nedited elsewhere");
    EXPECT_FALSE(noteWithID(s, idA).folds.has_value());
    EXPECT_EQ(s.library().notes.size(), 1u);
}

TEST_F(DraftStoreSync, EditsOnBothSidesKeepTheLocalTextInAnActiveCopy) {
    DraftStore s = synced({note(idA, "Title\nold"), note(idB, "other")});
    write(folder / fileOf(s, idA), "Title\nfrom the file");
    // Both sides have now left the last synced text, "Title\nold". Unlike merge, which keeps the
    // live text and copies the synced one, a pass lets the file's text have the note and moves the
    // typed text to the copy. Making the copy active keeps the user in the text they were typing.
    s.update(idA, "Title\ntyped here", 1, std::nullopt);
    EXPECT_TRUE(s.sync());

    ASSERT_EQ(s.library().notes.size(), 3u);
    EXPECT_EQ(noteWithID(s, idA).text, "Title\nfrom the file");
    const DraftNote& copy = s.library().notes.back();
    EXPECT_EQ(copy.text, "Title\ntyped here");
    EXPECT_EQ(s.library().activeID, copy.id);
    EXPECT_EQ(read(folder / fileOf(s, idA)), "Title\nfrom the file");

    EXPECT_TRUE(s.sync()) << "the copy gets its own file in the next pass";
    // The copy has the same title as the original, whose file already holds the plain name, so it
    // gets the suffix _2.
    EXPECT_EQ(read(folder / "Title_20250301_2.txt"), "Title\ntyped here");
}

TEST_F(DraftStoreSync, ATitleChangeRenamesTheFileOnceAndOtherChangesDoNot) {
    DraftStore s = synced({note(idA, "Shopping\nmilk")});
    // A name takes at most ten characters of the title, so "Shopping list for the weekend" and
    // "Shopping list is long" both give "Shopping l" and the second step renames nothing. SHOPPING
    // differs from Shopping in case alone and keeps the existing name. Only the third and fifth
    // steps rename the file.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"Shopping\nmilk and eggs", "Shopping_20250301.txt"},
        {"SHOPPING\nmilk and eggs", "Shopping_20250301.txt"},
        {"Shopping list for the weekend", "Shopping l_20250301.txt"},
        {"Shopping list is long\nx", "Shopping l_20250301.txt"},
        {"Work", "Work_20250301.txt"},
    };
    std::int64_t generation = 1;
    for (const auto& [text, name] : steps) {
        s.update(idA, text, generation++, std::nullopt);
        EXPECT_TRUE(s.sync()) << text;
        // This erases from a temporary map, so it only proves that the index is there. The
        // comparison below then shows that no file under an earlier name was left behind.
        EXPECT_EQ(folderContents().erase(".zenmirl-index.json"), 1u);
        Contents expected{{name, text}, {".zenmirl-index.json", read(indexPath())}};
        EXPECT_EQ(folderContents(), expected) << text;
        EXPECT_EQ(index().notes.at(idA), (DraftFileRecord{name, "20250301", {}, {}}));
        EXPECT_EQ(noteWithID(s, idA).fileName, name);
        EXPECT_FALSE(s.sync()) << "a second pass changes nothing after " << text;
    }
}

TEST_F(DraftStoreSync, ANameThatAnotherRecordClaimsIsGivenUp) {
    DraftStore s = synced({note(idA, "Alpha")});
    DraftFileIndex written = index();
    // The fields are file name, day, previous file name and the deleted mark. The previous name of
    // this tombstone equals the file name of note A apart from case, so even an unfinished rename
    // of a deleted note holds on to its old name.
    written.notes[idC] = {"Gone_20250301.txt", "20250301", "alpha_20250301.txt", true};
    writeIndex(written);
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(fileOf(s, idA), "Alpha_20250301_2.txt");
    EXPECT_EQ(read(folder / "Alpha_20250301_2.txt"), "Alpha");
    EXPECT_FALSE(fs::exists(folder / "Alpha_20250301.txt"));
}

TEST_F(DraftStoreSync, AVanishedFileMarksTheNoteMissingUntilItIsBack) {
    DraftStore s = synced({note(idA, "Keep"), note(idB, "Other")});
    const std::string name = fileOf(s, idA);
    // Moved aside rather than deleted, so the same file can come back later with its content
    // intact.
    fs::rename(folder / name, root / "aside.txt");
    EXPECT_TRUE(s.sync());
    EXPECT_TRUE(noteWithID(s, idA).fileMissing.value_or(false));
    EXPECT_FALSE(fs::exists(folder / name)) << "a file the user removed is not recreated";
    // The missing mark is already set, so meeting the same gap again is no change.
    EXPECT_FALSE(s.sync());

    fs::rename(root / "aside.txt", folder / name);
    EXPECT_TRUE(s.sync());
    // The mark is taken off entirely, not set to false.
    EXPECT_FALSE(noteWithID(s, idA).fileMissing.has_value());
}

TEST_F(DraftStoreSync, NotesAndTombstonesFromAnotherMachineArrive) {
    DraftStore s = synced({note(idA, "Mine")});
    DraftFileIndex written = index();
    written.notes[idB] = {"Theirs_20240101.txt", "20240101", {}, {}};
    written.notes[idC] = {"Pending_20240101.txt", "20240101", {}, {}};
    writeIndex(written);
    write(folder / "Theirs_20240101.txt", "Theirs");
    // A placeholder is named with a leading dot and the ending .icloud. The record for idC has
    // only this, so the pass asks the drive for the file and adds no note yet, which is why two
    // notes are expected below and not three.
    write(folder / ".Pending_20240101.txt.icloud", "");
    EXPECT_TRUE(s.sync());

    ASSERT_EQ(s.library().notes.size(), 2u);
    const DraftNote& theirs = s.library().notes.back();
    EXPECT_EQ(theirs.id, idB);
    EXPECT_EQ(theirs.text, "Theirs");
    EXPECT_EQ(theirs.syncedText, "Theirs");
    EXPECT_EQ(theirs.createdDay, "20240101");
    EXPECT_EQ(s.library().activeID, idA);
    EXPECT_EQ(cloud->downloads, std::vector<std::string>{"Pending_20240101.txt"});

    written = index();
    // The deletion arrives as a mark in the record, without the file being touched. Note A was
    // active, so the active place has to pass to a note that is still visible.
    written.notes[idA].deleted = true;
    writeIndex(written);
    EXPECT_TRUE(s.sync());
    EXPECT_TRUE(noteWithID(s, idA).deleted.value_or(false));
    EXPECT_EQ(s.library().activeID, idB);
}

// Reading a folder is not atomic with a rename over one of its entries: a listing taken while a
// sync engine renames the other machine's index into place may lack the index. A pass that took
// that for no index would write one from its own notes alone, and the engine would carry it back
// as a plain update, without a conflict: the other machine's new notes and deletions would be gone.
TEST_F(DraftStoreSync, AnIndexMissingFromARacingListingIsStillRead) {
    auto files = std::make_shared<FaultFileSystem>();
    environment.files = files;
    DraftStore s = synced({note(idA, "Mine"), note(idC, "Gone")});
    DraftFileIndex written = index();
    written.notes[idB] = {"Theirs_20240101.txt", "20240101", {}, {}};
    written.notes[idC].deleted = true;
    writeIndex(written);
    write(folder / "Theirs_20240101.txt", "Theirs");
    // Set only after the first pass. The index stays on disk and is merely dropped from the
    // listing, so the pass can find it only by looking for it by name.
    files->alterListing = [](std::vector<FolderEntry>& entries) {
        std::erase_if(entries, [](const FolderEntry& entry) { return entry.name == indexFileName; });
    };
    EXPECT_TRUE(s.sync());

    EXPECT_EQ(encodeIndex(index()), encodeIndex(written)) << "the index as the other machine left it";
    EXPECT_EQ(noteWithID(s, idB).text, "Theirs");
    EXPECT_TRUE(noteWithID(s, idC).deleted.value_or(false));
}

// While the sync engine puts another machine's index in place (it writes a temporary and renames
// it over the old one), a pass may find no index, the name answering to nothing for a moment, or
// read the one before. A save of that pass over the other machine's index would drop its records
// (a new note, a deletion's tombstone) on both machines: the engine carries it back as a plain
// update, not as a conflict. The pass leaves that index byte for byte and the library as it was,
// and the next pass takes the records in.
TEST_F(DraftStoreSync, AnIndexPutInPlaceByAnotherMachineDuringAPassIsKeptAndTakenInNext) {
    const std::string idD = "DDDDDDDD-0000-4000-8000-000000000004";
    struct Case {
        std::string what;
        std::function<void(FaultFileSystem&)> beforeThePass;
    };
    const std::vector<Case> cases = {
        {"the pass found none: the engine was renaming it into place",
         [&](FaultFileSystem&) { fs::rename(indexPath(), root / "aside.json"); }},
        {"the pass listed it, and it was gone when the pass opened it",
         [](FaultFileSystem& files) { files.fail(FaultFileSystem::Step::readFile, ENOENT); }},
        {"the pass read the one before", [](FaultFileSystem&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        auto files = std::make_shared<FaultFileSystem>();
        environment.files = files;
        DraftStore s = synced({note(idA, "Mine"), note(idC, "Gone")});
        DraftFileIndex theirs = index();
        theirs.notes[idB] = {"Theirs_20240101.txt", "20240101", {}, {}};
        theirs.notes[idC].deleted = true;
        const std::string theirBytes = encodeIndex(theirs);
        write(folder / "Theirs_20240101.txt", "Theirs");
        fs::remove(folder / fileOf(s, idC));
        // Typed here: a new note, whose record the pass saves before it writes the note's file.
        s.update(idD, "Local", 1, std::nullopt);
        c.beforeThePass(*files);
        bool arrived = false;
        files->beforeReplacingIfUnchanged = [&](const fs::path& path) {
            if (path == indexPath() && !arrived) {
                arrived = true;
                write(root / "incoming.json", theirBytes);
                fs::rename(root / "incoming.json", indexPath());
            }
        };
        const DraftLibrary before = s.library();
        EXPECT_FALSE(s.sync());
        EXPECT_TRUE(arrived);
        EXPECT_EQ(read(indexPath()), theirBytes) << "the other machine's index, byte for byte";
        EXPECT_EQ(s.library(), before);
        EXPECT_EQ(readLibrary(*posixFileSystem(), root / "library.json"), before);
        for (const auto& [name, bytes] : folderContents()) {
            EXPECT_FALSE(isTemporaryName(name)) << name;
            EXPECT_NE(bytes, "Local") << "a note file before its record: " << name;
        }

        EXPECT_TRUE(s.sync());
        EXPECT_EQ(noteWithID(s, idB).text, "Theirs");
        EXPECT_TRUE(noteWithID(s, idC).deleted.value_or(false));
        const DraftFileIndex after = index();
        EXPECT_EQ(after.notes.at(idB), theirs.notes.at(idB));
        EXPECT_TRUE(after.notes.at(idC).isTombstone());
        EXPECT_EQ(read(folder / fileOf(s, idD)), "Local");
        EXPECT_EQ(after.notes.at(idD).fileName, fileOf(s, idD));
        EXPECT_FALSE(s.sync());
    }
}

// A pass that stops at a save after it wrote a note file keeps what the library knows of that
// file: a note typed on afterwards is then only the note's change, never a conflict with itself.
TEST_F(DraftStoreSync, APassThatStopsAfterWritingANoteFileKeepsWhatItWrote) {
    auto files = std::make_shared<FaultFileSystem>();
    environment.files = files;
    DraftStore s = synced({note(idA, "Alpha\nfirst")});
    DraftFileIndex theirs = index();
    theirs.notes[idB] = {"Theirs_20240101.txt", "20240101", {}, {}};
    const std::string theirBytes = encodeIndex(theirs);
    write(folder / "Theirs_20240101.txt", "Theirs");
    // A new title: the file is written, then the pending rename is saved before the file moves.
    s.update(idA, "Apex\nsecond", 1, std::nullopt);
    files->beforeReplacingIfUnchanged = [&](const fs::path& path) {
        if (path == indexPath() && !files->count(FaultFileSystem::Step::stampAt)) {
            write(root / "incoming.json", theirBytes);
            fs::rename(root / "incoming.json", indexPath());
        }
    };
    s.sync();
    EXPECT_EQ(read(indexPath()), theirBytes);
    EXPECT_EQ(read(folder / "Alpha_20250301.txt"), "Apex\nsecond");
    EXPECT_EQ(noteWithID(s, idA).syncedText, "Apex\nsecond");

    s.update(idA, "Apex\nthird", 2, std::nullopt);
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(s.library().notes.size(), 2u) << "no copy of the note's own text";
    EXPECT_EQ(read(folder / fileOf(s, idA)), "Apex\nthird");
    EXPECT_EQ(fileOf(s, idA), "Apex_20250301.txt");
    EXPECT_EQ(noteWithID(s, idB).text, "Theirs");
}

// A pass that saves the index more than once goes over its own write each time after the first:
// finishing another machine's pending rename, giving a new note its record and renaming a note for
// its new title are three saves, and every one goes out.
TEST_F(DraftStoreSync, EachLaterSaveOfAPassGoesOverItsOwnIndex) {
    const std::string idD = "DDDDDDDD-0000-4000-8000-000000000004";
    auto files = std::make_shared<FaultFileSystem>();
    environment.files = files;
    DraftStore s = synced({note(idA, "Alpha"), note(idB, "Beta")});
    // The other machine retitled B and saved the pending rename, but has not moved the file yet.
    DraftFileIndex written = index();
    written.notes[idB] = {"Bravo_20250301.txt", "20250301", "Beta_20250301.txt", {}};
    writeIndex(written);
    write(folder / "Beta_20250301.txt", "Bravo");
    s.update(idA, "Apex\nretitled here", 1, std::nullopt);
    s.update(idD, "Delta", 0, std::nullopt);
    const std::size_t checks = files->count(FaultFileSystem::Step::stampAt);
    EXPECT_TRUE(s.sync());

    EXPECT_GE(files->count(FaultFileSystem::Step::stampAt) - checks, 3u);
    const DraftFileIndex after = index();
    EXPECT_EQ(after.notes.size(), 3u);
    for (const auto& [id, record] : after.notes) {
        EXPECT_FALSE(record.previousFileName) << id;
        EXPECT_EQ(record.fileName, fileOf(s, id));
        EXPECT_EQ(read(folder / record.fileName), noteWithID(s, id).text);
    }
    EXPECT_EQ(fileOf(s, idA), "Apex_20250301.txt");
    EXPECT_EQ(noteWithID(s, idB).text, "Bravo");
    EXPECT_EQ(fileOf(s, idB), "Bravo_20250301.txt");
    EXPECT_FALSE(s.sync());
}

TEST_F(DraftStoreSync, ForeignFilesAreNeverImportedButTheirNamesAreAvoided) {
    fs::create_directories(folder);
    // No index record names this file and its name is not a note id, so nothing ties it to a note.
    // It still occupies its name, and the new note has to step aside to _2.
    write(folder / "Plan_20250301.txt", "someone else's file");
    DraftStore s = synced({note(idA, "Plan")});
    EXPECT_EQ(s.library().notes.size(), 1u);
    EXPECT_EQ(fileOf(s, idA), "Plan_20250301_2.txt");
    EXPECT_EQ(read(folder / "Plan_20250301.txt"), "someone else's file");
}

// A plain-text file someone put into the folder becomes a note of its own, the same note on every
// machine that meets it, and its file takes the note's name; what engines and editors keep beside
// files, files that are not UTF-8 text, links and folders stay as they are.
TEST_F(DraftStoreSync, APlainTextFilePutIntoTheFolderBecomesANoteAndWhatLiesBesideItDoesNot) {
    DraftStore s = synced({note(idA, "Alpha")});
    write(folder / "Shopping.txt", "Groceries\nmilk");
    const std::map<std::string, std::string> beside = {
        {"~$Shopping.txt", "lock"},
        {".#Shopping.txt", "lock"},
        {"Shopping.txt.swp", "swap"},
        {"Orphan.sync-conflict-20250301-120000-ABCDE27.txt", "a conflict of no note"},
        {"Other_20250301.txt", "another machine's note before its index"},
        {"gbk.txt", "\xd6\xd0"},
    };
    for (const auto& [name, bytes] : beside) {
        write(folder / name, bytes);
    }
    fs::create_directory(folder / "Folder.txt");
    write(root / "private.txt", "SECRET");
    fs::create_symlink(root / "private.txt", folder / "Linked.txt");

    EXPECT_TRUE(s.sync());
    ASSERT_EQ(s.library().notes.size(), 2u);
    const DraftNote& dropped = s.library().notes[1];
    EXPECT_EQ(dropped.text, "Groceries\nmilk");
    EXPECT_TRUE(dropped.isVisible());
    ASSERT_TRUE(dropped.fileName);
    EXPECT_TRUE(dropped.fileName->starts_with("Groceries_")) << *dropped.fileName;
    EXPECT_EQ(read(folder / *dropped.fileName), "Groceries\nmilk");
    EXPECT_FALSE(fs::exists(folder / "Shopping.txt"));
    for (const auto& [name, bytes] : beside) {
        EXPECT_EQ(read(folder / name), bytes) << name;
    }
    EXPECT_TRUE(fs::is_directory(folder / "Folder.txt"));
    EXPECT_TRUE(fs::is_symlink(folder / "Linked.txt"));
    EXPECT_FALSE(s.sync());

    const fs::path otherFolder = root / "Other";
    fs::create_directories(otherFolder);
    write(otherFolder / "Shopping.txt", "Groceries\nmilk");
    DraftStore other(root / "other.json", otherFolder, environment);
    other.load(std::nullopt);
    EXPECT_TRUE(other.sync());
    EXPECT_EQ(noteWithID(other, dropped.id).text, "Groceries\nmilk") << "the same note on another machine";
}

TEST_F(DraftStoreSync, AFileNamedByTheNoteIdIsAdoptedAndRenamed) {
    fs::create_directories(folder);
    // A file called after a note's id counts as that note's file even without an index record. It
    // is moved to a name made from the title, here all ten characters of "Old format", and gets
    // its record.
    write(folder / (idA + ".txt"), "Old format");
    DraftStore s = store({note(idA, "Old format")});
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(folderContents(), (Contents{{"Old format_20250301.txt", "Old format"},
                                          {".zenmirl-index.json", read(indexPath())}}));
    EXPECT_EQ(s.library().notes.size(), 1u);
}

// Without a synced text the note never met the file, so neither side may win alone: the note
// takes the file and its own text lives on in a copy.
TEST_F(DraftStoreSync, AFileTheNoteNeverMetIsKeptAndTheNoteTextGoesToACopy) {
    fs::create_directories(folder);
    write(folder / (idA + ".txt"), "Old format\nother text");
    DraftStore adopted = store({note(idA, "Old format\nmine")});
    EXPECT_TRUE(adopted.sync());
    EXPECT_EQ(noteWithID(adopted, idA).text, "Old format\nother text");
    EXPECT_EQ(adopted.library().notes.back().text, "Old format\nmine");
    EXPECT_EQ(read(folder / fileOf(adopted, idA)), "Old format\nother text");

    // A newly chosen folder whose index already gives this note a file.
    DraftStore moved = synced({note(idB, "Two\nmine")}, "moved.json");
    folder = root / "Chosen";
    DraftFileIndex chosen;
    chosen.notes[idB] = {"Two_20250301.txt", "20250301", {}, {}};
    writeIndex(chosen);
    write(folder / "Two_20250301.txt", "Two\nalready here");
    moved.folder = folder;
    EXPECT_TRUE(moved.sync());
    EXPECT_EQ(read(folder / "Two_20250301.txt"), "Two\nalready here");
    EXPECT_EQ(moved.library().notes.back().text, "Two\nmine");
    // The first pass only makes the copy; its file, under the next free name, comes with this one.
    EXPECT_TRUE(moved.sync());
    EXPECT_EQ(read(folder / "Two_20250301_2.txt"), "Two\nmine");
}

TEST_F(DraftStoreSync, AnIdNamedFileOfAnUnknownNoteArrivesWithTheFileDay) {
    fs::create_directories(folder);
    write(folder / (idB + ".txt"), "From an old machine");
    // Where the file system keeps no birth time, the store's clock gives the day.
    const auto born = posixFileSystem()->creationDate(folder / (idB + ".txt"), LinkRule::skip);
    const std::string fileDay = born ? DraftNote::dayString(*born) : "20250301";
    DraftStore s = store({note(idA, "Mine")});
    EXPECT_TRUE(s.sync());
    const DraftNote& arrived = noteWithID(s, idB);
    EXPECT_EQ(arrived.text, "From an old machine");
    EXPECT_EQ(arrived.createdDay, fileDay);
    // The title is cut to ten characters, "From an ol", and the day is the file's own, not that of
    // the pass that took it in.
    EXPECT_EQ(arrived.fileName, "From an ol_" + fileDay + ".txt");
    EXPECT_EQ(read(folder / *arrived.fileName), "From an old machine");
}

TEST_F(DraftStoreSync, APendingRenameIsFinishedAndBlocksWhileBothFilesExist) {
    DraftStore s = synced({note(idA, "New")});
    DraftFileIndex written = index();
    // The record says that a rename from Old to New was begun. With only the old file on disk, the
    // pass finishes the move and drops the previous name.
    written.notes[idA] = {"New_20250301.txt", "20250301", "Old_20250301.txt", {}};
    writeIndex(written);
    fs::rename(folder / "New_20250301.txt", folder / "Old_20250301.txt");
    // The pass moves a file and rewrites the index and still reports no change: the note's text
    // and file name in the library were right all along.
    EXPECT_FALSE(s.sync());
    EXPECT_EQ(index().notes.at(idA), (DraftFileRecord{"New_20250301.txt", "20250301", {}, {}}));
    EXPECT_EQ(read(folder / "New_20250301.txt"), "New");
    EXPECT_FALSE(fs::exists(folder / "Old_20250301.txt"));

    writeIndex(written);
    // With both files present, finishing the rename would overwrite one of them. The pass stops
    // with an error and touches neither, and a second try ends the same way. Once the old file is
    // gone, only the leftover previous name has to be cleared.
    write(folder / "Old_20250301.txt", "older");
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(errorOf([&] { s.sync(); }), StoreError::fileWriteFileExists);
    }
    EXPECT_EQ(read(folder / "Old_20250301.txt"), "older");
    EXPECT_EQ(read(folder / "New_20250301.txt"), "New");
    fs::remove(folder / "Old_20250301.txt");
    EXPECT_FALSE(s.sync());
    EXPECT_FALSE(index().notes.at(idA).previousFileName);
}

TEST_F(DraftStoreSync, AConflictVersionBecomesANoteExactlyOnce) {
    DraftStore s = synced({note(idA, "Doc")});
    cloud->versions[fileOf(s, idA)] = {{"v1", "Doc\nfrom the other machine"}};
    EXPECT_TRUE(s.sync());
    EXPECT_TRUE(s.sync()) << "the new note gets its file";
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_FALSE(s.sync());
    }
    ASSERT_EQ(s.library().notes.size(), 2u);
    EXPECT_EQ(s.library().notes[1].text, "Doc\nfrom the other machine");
    // The key joins the note's id and the version's id. It is kept in the library, so later passes
    // can tell that this version has already become a note.
    EXPECT_EQ(s.library().importedVersions, std::vector<std::string>{idA + ":v1"});
    EXPECT_EQ(read(folder / "Doc_20250301_2.txt"), "Doc\nfrom the other machine");
}

TEST_F(DraftStoreSync, RecordsInAConflictVersionOfTheIndexAreTakenIn) {
    DraftStore s = synced({note(idA, "Mine")});
    DraftFileIndex other;
    other.notes[idB] = {"Theirs_20240101.txt", "20240101", {}, {}};
    other.notes[idC] = {"mine_20250301.txt", "20240101", {}, {}};
    cloud->versions[std::string(indexFileName)] = {{"i1", encodeIndex(other)}};
    write(folder / "Theirs_20240101.txt", "Theirs");
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(noteWithID(s, idB).text, "Theirs");
    // Two notes named alike: the record written before stamps counts as the earlier change and
    // keeps the name; this machine's note writes its text afresh under the next free one.
    EXPECT_EQ(index().notes.at(idC).fileName, "mine_20250301.txt");
    EXPECT_EQ(index().notes.at(idA).fileName, "Mine_20250301_2.txt");
    EXPECT_EQ(read(folder / "Mine_20250301_2.txt"), "Mine");
    EXPECT_EQ(noteWithID(s, idA).fileName, "Mine_20250301_2.txt");
    EXPECT_TRUE(noteWithID(s, idA).isVisible());

    // A version that cannot be used is left as it is and named; the pass goes on without it.
    const std::vector<std::pair<std::string, std::string>> unusable = {
        {"{\"notes\":", "is not a readable copy of the index"},
        {"\xd6\xd0", "is not a readable copy of the index"},
    };
    other.notes[idC] = {"bad/name.txt", "20240101", {}, {}};
    const std::string idD = "DDDDDDDD-0000-4000-8000-000000000004";
    other.notes[idD] = {"Also_20240101.txt", "20240101", {}, {}};
    std::vector<std::pair<std::string, std::string>> cases = unusable;
    cases.emplace_back(encodeIndex(other), "holds a record that is not valid");
    for (const auto& [bytes, reason] : cases) {
        cloud->versions[std::string(indexFileName)] = {{"i2", bytes}};
        s.update(idA, "Mine\n" + reason, s.library().notes.at(0).generation + 1, std::nullopt);
        const SyncResult result = s.sync();
        ASSERT_EQ(result.unavailableNotes.size(), 1u) << reason;
        EXPECT_EQ(result.unavailableNotes[0].fileName, "i2");
        EXPECT_EQ(result.unavailableNotes[0].reason, reason);
        EXPECT_TRUE(result.unavailableNotes[0].conflictFile);
        EXPECT_EQ(read(folder / fileOf(s, idA)), "Mine\n" + reason) << "the pass goes on";
        EXPECT_FALSE(index().notes.contains(idD)) << "nothing of that version is taken in";
        EXPECT_EQ(cloud->versions[std::string(indexFileName)].size(), 1u) << "and it is not resolved";
    }
}

TEST_F(DraftStoreSync, AnotherFolderGetsEveryNoteAnewAndTheOldOneStays) {
    DraftStore s = synced({note(idA, "One"), note(idB, "Two")});
    const Contents old = folderContents();
    const fs::path first = folder;
    folder = root / "Elsewhere";
    // The library still carries file names and synced texts from the first folder. They must not
    // count here, or the files absent from the new folder would look like files the user had
    // removed.
    s.folder = folder;
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(s.library().syncedFolder, folder.string());
    EXPECT_EQ(read(folder / "One_20250301.txt"), "One");
    EXPECT_EQ(read(folder / "Two_20250301.txt"), "Two");
    folder = first;
    EXPECT_EQ(folderContents(), old);
}

TEST_F(DraftStoreSync, NoFolderOrAVanishedFolderDoesNothing) {
    DraftStore s = store({note(idA, "x")});
    s.folder.reset();
    EXPECT_FALSE(s.sync());
    s.folder = folder;
    // The folder does not exist yet and this first pass creates it. The same absence after a
    // completed pass means something else: the folder was taken away, so the pass does nothing.
    EXPECT_TRUE(s.sync());
    fs::remove_all(folder);
    EXPECT_FALSE(s.sync());
    EXPECT_FALSE(fs::exists(folder)) << "a folder synced before is not created anew";
}

// Where the drive keeps no placeholders (a plain local folder), an entry named like one is an
// ordinary hidden file and stops nothing.
TEST_F(DraftStoreSync, WithoutADownloadingDriveNoPlaceholderStopsAPass) {
    environment.cloud = std::make_shared<ConflictFileDrive>(environment.files, nullptr);
    fs::create_directories(folder);
    // The index name itself begins with a dot and the placeholder form adds another, hence the two
    // dots.
    write(folder / "..zenmirl-index.json.icloud", "");
    // Stripped of its dot and ending this would be a file named by a note id, yet it must not be
    // adopted as note idB.
    write(folder / ("." + idB + ".txt.icloud"), "");
    DraftStore s = store({note(idA, "x")});
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(read(folder / "x_20250301.txt"), "x");
    EXPECT_EQ(index().notes.size(), 1u);
}

TEST_F(DraftStoreSync, AnIndexStillInTheCloudIsOnlyRequested) {
    fs::create_directories(folder);
    // The index exists but its content is not here yet. Writing note x now would need a new index
    // made without knowing the records of the real one, so the pass asks for the download and
    // writes nothing at all.
    write(folder / "..zenmirl-index.json.icloud", "");
    DraftStore s = store({note(idA, "x")});
    EXPECT_FALSE(s.sync());
    EXPECT_EQ(cloud->downloads, std::vector<std::string>{".zenmirl-index.json"});
    EXPECT_EQ(folderContents(), (Contents{{"..zenmirl-index.json.icloud", ""}}));
}

// The folder is outside input: whatever is in it ends the pass with an error or is left alone,
// and the folder is then as it was.
TEST_F(DraftStoreSync, BadIndexesEndThePassAndChangeNothing) {
    const std::string record = R"({"createdDay":"20250301","fileName":"a.txt"})";
    // Text that does not parse, or a record without its day, is a decoding error. The rest decodes
    // but breaks a rule for records: the key must be a UUID, and the name may not hold a path,
    // begin with a dot, contain a backslash or end in something other than .txt. In the last case
    // a.txt and A.txt would be one file where case is ignored.
    const std::vector<std::pair<std::string, std::error_code>> cases = {
        {"not json", DecodeError::invalid},
        {R"({"notes":{"x":{"fileName":"a.txt"}}})", DecodeError::invalid},
        {R"({"notes":{"not-a-uuid":)" + record + "}}", StoreError::fileReadCorruptFile},
        {R"({"notes":{")" + idB + R"(":{"createdDay":"20250301","fileName":"../a.txt"}}})",
         StoreError::fileReadCorruptFile},
        {R"({"notes":{")" + idB + R"(":{"createdDay":"20250301","fileName":".a.txt"}}})",
         StoreError::fileReadCorruptFile},
        {R"({"notes":{")" + idB + R"(":{"createdDay":"20250301","fileName":"a\\b.txt"}}})",
         StoreError::fileReadCorruptFile},
        {R"({"notes":{")" + idB + R"(":{"createdDay":"20250301","fileName":"a.json"}}})",
         StoreError::fileReadCorruptFile},
        {R"({"notes":{")" + idB + R"(":)" + record + R"(,")" + idC +
             R"(":{"createdDay":"20250301","fileName":"A.txt"}}})",
         StoreError::fileReadCorruptFile},
    };
    for (const auto& [bytes, code] : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        write(folder / std::string(indexFileName), bytes);
        // The file that several of the records nearly name; it has to come through untouched.
        write(folder / "a.txt", "a");
        const Contents before = folderContents();
        DraftStore s = store({note(idA, "Local")});
        const DraftLibrary library = s.library();
        EXPECT_EQ(errorOf([&] { s.sync(); }), code) << bytes;
        EXPECT_EQ(folderContents(), before) << bytes;
        EXPECT_EQ(s.library(), library) << bytes;
    }
}

// A note file that cannot be used keeps only its own note out of the pass, named in the result;
// the note is left as it was (not missing), and the others sync on.
TEST_F(DraftStoreSync, AnUnusableNoteFileLeavesOnlyItsNoteOut) {
    const std::vector<std::pair<std::function<void(const fs::path&)>, std::string>> cases = {
        {[](const fs::path& file) { writeFile(file, "caf\xe9"); }, "is not UTF-8 text"},
        {[](const fs::path& file) { fs::create_directory(file); }, "is a folder, not a text file"},
        {[](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "is not a regular file (a pipe, socket or device)"},
    };
    for (const auto& [plant, reason] : cases) {
        fs::remove_all(folder);
        DraftStore s = synced({note(idA, "A"), note(idB, "B")});
        const std::string name = fileOf(s, idA);
        fs::remove(folder / name);
        plant(folder / name);
        s.update(idB, "B typed", 1, std::nullopt);
        DraftFileIndex fromElsewhere = index();
        fromElsewhere.notes[idC] = {"Elsewhere_20250301.txt", "20250301", {}, {}};
        writeIndex(fromElsewhere);
        plant(folder / "Elsewhere_20250301.txt");

        const SyncResult result = s.sync();
        ASSERT_EQ(result.unavailableNotes.size(), 2u) << reason;
        EXPECT_EQ(result.unavailableNotes[0].id, idC);
        EXPECT_EQ(result.unavailableNotes[0].fileName, "Elsewhere_20250301.txt");
        EXPECT_EQ(result.unavailableNotes[1].id, idA);
        EXPECT_EQ(result.unavailableNotes[1].fileName, name);
        EXPECT_EQ(result.unavailableNotes[1].reason, reason);
        EXPECT_FALSE(result.folderUnavailable);
        EXPECT_EQ(noteWithID(s, idA).text, "A");
        EXPECT_TRUE(noteWithID(s, idA).isVisible());
        EXPECT_EQ(read(folder / fileOf(s, idB)), "B typed") << reason;
        EXPECT_EQ(s.library().notes.size(), 2u) << "the note from elsewhere waits for its file";
        EXPECT_EQ(index().notes.at(idA).fileName, name) << "the unusable file's record stays";
    }
}

// What a killed writer left is removed by the next load (beside the recovery file) and the next
// pass (in the sync folder), once it is old enough that no write can still be on it.
TEST_F(DraftStoreSync, StaleTemporariesGoAtLoadAndAtTheStartOfAPass) {
    fs::create_directories(folder);
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    // One leftover in each of the two places, both ten minutes old, so it can be seen which step
    // clears which folder. The one written below has a fresh time and must survive, since its
    // writer could still be at work.
    for (const fs::path& left :
         {root / ".library.json.zenmirl-Ab3dE9", folder / ".x_20250301.txt.zenmirl-Zz9Yy8"}) {
        write(left, "partial");
        fs::last_write_time(left, old);
    }
    write(folder / ".young.txt.zenmirl-Ab3dE9", "being written");
    DraftStore s = store({note(idA, "x")});
    EXPECT_FALSE(fs::exists(root / ".library.json.zenmirl-Ab3dE9"));
    EXPECT_TRUE(fs::exists(folder / ".x_20250301.txt.zenmirl-Zz9Yy8"))
        << "the load cleans only its own folder";
    EXPECT_TRUE(s.sync());
    EXPECT_FALSE(fs::exists(folder / ".x_20250301.txt.zenmirl-Zz9Yy8"));
    EXPECT_TRUE(fs::exists(folder / ".young.txt.zenmirl-Ab3dE9"));
}

// An index from before caseless keys may hold two names that a case-insensitive file system
// takes for one: the second is renamed to a free name, never reported as a corrupt index.
TEST_F(DraftStoreSync, AnIndexWithNamesEqualUnderCaseFoldingIsRepaired) {
    // Full case folding turns ß into ss, so both titles come down to strasse although they differ
    // in more than upper and lower case. That is why the second note has the suffix _2 from the
    // start.
    DraftStore s = synced({note(idA, "Stra\u00dfe"), note(idB, "Strasse")});
    ASSERT_EQ(fileOf(s, idA), "Stra\u00dfe_20250301.txt");
    ASSERT_EQ(fileOf(s, idB), "Strasse_20250301_2.txt") << "new names already differ under the key";
    DraftFileIndex earlier = index();
    // Builds the older state by hand: the file and its record both go back to the plain name, so
    // the index again holds two names with one folded key.
    fs::rename(folder / "Strasse_20250301_2.txt", folder / "Strasse_20250301.txt");
    earlier.notes.at(idB).fileName = "Strasse_20250301.txt";
    writeIndex(earlier);
    // Starts with no notes, so the texts checked below can only have come through the repaired
    // index and the renamed file. The record of A keeps its name and only B has to move to a free
    // one.
    DraftStore fresh = store(std::vector<DraftNote>{}, "fresh.json");

    EXPECT_TRUE(fresh.sync());
    const DraftFileIndex repaired = index();
    EXPECT_TRUE(validIndex(repaired));
    EXPECT_EQ(repaired.notes.at(idA).fileName, "Stra\u00dfe_20250301.txt");
    EXPECT_EQ(repaired.notes.at(idB).fileName, "Strasse_20250301_2.txt");
    EXPECT_EQ(read(folder / "Strasse_20250301_2.txt"), "Strasse");
    EXPECT_EQ(noteWithID(fresh, idB).text, "Strasse");
    EXPECT_EQ(noteWithID(fresh, idA).text, "Stra\u00dfe");
    EXPECT_FALSE(fs::exists(folder / "Strasse_20250301.txt"));
}

// Only regular files are adopted as notes of the earlier format.
TEST_F(DraftStoreSync, OnlyRegularFilesNamedByIdAreAdopted) {
    fs::create_directories(folder);
    fs::create_directory(folder / (idB + ".txt"));
    ASSERT_EQ(::mkfifo((folder / (idC + ".txt")).c_str(), 0600), 0);
    DraftStore s = store({note(idA, "A")});
    const SyncResult result = s.sync();
    EXPECT_TRUE(result.changed);
    // No index record names the folder or the pipe, so they are passed over in silence. The same
    // kinds of entry under a recorded name would be reported as unavailable notes.
    EXPECT_TRUE(result.unavailableNotes.empty());
    EXPECT_EQ(index().notes.size(), 1u);
    EXPECT_FALSE(s.sync());
}

// A folder of many files is read a few files at a time, and the recovery file written while the
// files move, where the file system allows it; the pass ends exactly as one that does each step
// after the other (on a file system that counts its steps).
TEST_F(DraftStoreSync, AManyFilePassEndsAsAFileByFilePassDoes) {
    struct Outcome {
        SyncResult result;
        std::vector<DraftNote> notes;
        Contents files;
        std::string index;
    };
    auto adopt = [&](const std::string& name, std::shared_ptr<FileSystem> files) {
        folder = root / name;
        environment.files = std::move(files);
        fs::create_directories(folder);
        std::vector<DraftNote> notes;
        for (int i = 0; i < 48; ++i) {
            char id[37];
            std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012X", 0xD0000000u + i, i);
            DraftNote made = note(id, "Title " + std::to_string(i % 5) + "\nbody " + std::to_string(i));
            std::string onDisk = made.text;
            if (i == 7) {
                onDisk = "caf\xe9";
            } else if (i == 11) {
                made.text = made.syncedText.emplace("Title 1\nbefore");
            }
            if (i != 20) {
                write(folder / (made.id + ".txt"), onDisk);
            }
            notes.push_back(std::move(made));
        }
        write(folder / "EEEEEEEE-0000-4000-8000-000000000005.txt", "Arrived\nfrom an old machine");
        DraftStore s = store(std::move(notes), name + ".json");
        SyncResult result = s.sync();
        Contents contents = folderContents();
        // Each store stamps what it changes as a writer of its own.
        contents.erase(std::string(indexFileName));
        Outcome outcome{std::move(result), s.library().notes, std::move(contents), encodeIndex(index())};
        EXPECT_EQ(readLibrary(*posixFileSystem(), root / (name + ".json")).notes, outcome.notes)
            << "stored as it ends";
        EXPECT_FALSE(s.sync()) << name;
        return outcome;
    };
    const Outcome oneByOne = adopt("OneByOne", std::make_shared<FaultFileSystem>());
    const Outcome ahead = adopt("Ahead", posixFileSystem());

    ASSERT_EQ(ahead.result.unavailableNotes.size(), 1u);
    EXPECT_EQ(ahead.result.unavailableNotes[0].fileName, "D0000007-0000-4000-8000-000000000007.txt");
    EXPECT_EQ(ahead.result.unavailableNotes[0].reason, "is not UTF-8 text");
    auto named = [](const SyncResult& result) {
        std::vector<std::tuple<std::string, std::string, std::string, bool>> notes;
        for (const UnavailableNote& note : result.unavailableNotes) {
            notes.emplace_back(note.id, note.fileName, note.reason, note.conflictFile);
        }
        return notes;
    };
    EXPECT_EQ(named(ahead.result), named(oneByOne.result));
    EXPECT_EQ(ahead.result.changed, oneByOne.result.changed);
    EXPECT_EQ(ahead.notes, oneByOne.notes);
    EXPECT_EQ(ahead.files, oneByOne.files);
    EXPECT_EQ(ahead.index, oneByOne.index);
    EXPECT_EQ(ahead.notes.size(), 49u);
    EXPECT_EQ(ahead.notes[11].text, "Title 1\nbody 11") << "the file changed elsewhere is taken in";
    EXPECT_EQ(ahead.files.at("Title 3_20250301_2.txt"), "Title 3\nbody 8");
}

// A sync engine may carry a link to a private file into the folder: it is never read through,
// never written through and never adopted.
TEST_F(DraftStoreSync, LinksInTheFolderAreNeverFollowed) {
    DraftStore s = synced({note(idA, "Mine")});
    write(root / "private.txt", "SECRET");
    // A valid, empty index: following a link to it would raise no error, so only the checks below
    // would show that it had been read or overwritten.
    write(root / "private.json", R"({"notes":{}})");
    const std::string name = fileOf(s, idA);
    fs::remove(folder / name);
    // Three ways in for a link: in place of a known note's file, under a name made of a note id,
    // and behind a record from another machine. The first must count as a missing file and the
    // other two must bring in no note.
    fs::create_symlink(root / "private.txt", folder / name);
    fs::create_symlink(root / "private.txt", folder / (idB + ".txt"));
    DraftFileIndex written = index();
    written.notes[idC] = {"Linked_20250301.txt", "20250301", {}, {}};
    writeIndex(written);
    fs::create_symlink(root / "private.txt", folder / "Linked_20250301.txt");

    EXPECT_TRUE(s.sync());
    EXPECT_TRUE(noteWithID(s, idA).fileMissing.value_or(false));
    for (const DraftNote& n : s.library().notes) {
        EXPECT_NE(n.text, "SECRET");
        EXPECT_NE(n.id, idC) << "a record whose file is a link is not taken in";
    }
    EXPECT_FALSE(index().notes.contains(idB));
    EXPECT_EQ(read(root / "private.txt"), "SECRET");

    fs::remove(folder / std::string(indexFileName));
    // Now the index is the link. Writing through it would change the private file, so the pass has
    // to put a regular file in its place and leave the target alone.
    fs::create_symlink(root / "private.json", folder / std::string(indexFileName));
    DraftStore fresh = store({note(idB, "Fresh")}, "fresh.json");
    EXPECT_TRUE(fresh.sync());
    EXPECT_FALSE(fs::is_symlink(folder / std::string(indexFileName))) << "the link itself is replaced";
    EXPECT_EQ(read(root / "private.json"), R"({"notes":{}})");
    EXPECT_EQ(read(root / "private.txt"), "SECRET");
    for (const DraftNote& n : fresh.library().notes) {
        EXPECT_NE(n.text, "SECRET");
    }
}

TEST_F(DraftStoreSync, TheFolderItselfMayBeALink) {
    fs::create_directories(root / "Real");
    // Only entries inside the folder are barred from being links; the chosen path itself is
    // followed, on the first pass and on later ones.
    fs::create_symlink(root / "Real", folder);
    DraftStore s = synced({note(idA, "Through")});
    EXPECT_EQ(read(root / "Real" / "Through_20250301.txt"), "Through");
    EXPECT_FALSE(s.sync());
}

TEST_F(DraftStoreSync, ANoteWhoseIdIsNoUUIDStaysLocal) {
    // A record under an id that is no UUID makes the index corrupt for the next pass. Such a note
    // is therefore kept out of the index and gets no file, while the note beside it syncs as
    // usual.
    DraftStore s = store({note("not-a-uuid", "Local only"), note(idA, "Synced")});
    EXPECT_TRUE(s.sync());
    EXPECT_FALSE(s.sync()) << "the index stays valid";
    EXPECT_EQ(index().notes.size(), 1u);
    EXPECT_FALSE(noteWithID(s, "not-a-uuid").fileName.has_value());
}

TEST_F(DraftStoreSync, AFolderPathThatIsAFileEndsThePass) {
    write(folder, "not a folder");
    DraftStore s = store({note(idA, "x")});
    // The system's own error comes through, so a file in the folder's place is not mistaken for a
    // folder that is merely absent.
    EXPECT_EQ(errorOf([&] { s.sync(); }), std::errc::not_a_directory);
}

} // namespace
} // namespace mirl::testing
