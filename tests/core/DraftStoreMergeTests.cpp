#include "core/StoreError.hpp"
#include "core/Uuid.hpp"
#include "tests/core/FaultFileSystem.hpp"
#include "tests/core/SyncFixture.hpp"

#include <thread>

namespace mirl::testing {
namespace {

using Merge = SyncTest;

// One note on both sides, not deleted live: what the live note becomes and which copy is added.
TEST_F(Merge, OutcomeForANoteOnBothSides) {
    struct Case {
        const char* what;
        bool deleted, fileMissing;
        std::int64_t syncedGeneration;
        std::optional<std::string> baseline;
        std::string synced;
        std::string expectedText;
        std::optional<std::string> copy;
        bool foldsKept;
    };
    const std::string L = "live", B = "base", N = "synced";
    const std::vector<Case> cases = {
        {"trashed elsewhere, not typed", true, false, 1, L, N, L, std::nullopt, true},
        {"file gone, typed", false, true, 1, B, N, L, L, true},
        {"trashed, no baseline", true, false, 1, std::nullopt, N, L, L, true},
        {"no edit during sync, text differs", false, false, 1, B, N, N, std::nullopt, false},
        {"no edit during sync, same text", false, false, 1, B, L, L, std::nullopt, true},
        {"edited, sync left the text", false, false, 0, B, B, L, std::nullopt, true},
        {"edited, sync took an outside edit", false, false, 0, B, N, L, N, true},
        {"edited, no baseline", false, false, 0, std::nullopt, N, L, N, true},
        {"edited, sync found the same text", false, false, 0, B, L, L, std::nullopt, true},
    };
    for (const Case& c : cases) {
        DraftNote live = note(idA, L);
        live.generation = 1;
        live.folds = std::vector<DraftFold>{{1, 2, true}};
        DraftNote other = note(idB, "other");
        DraftStore s = store({live, other});

        DraftLibrary baseline;
        baseline.activeID = idA;
        baseline.notes = {other};
        if (c.baseline) {
            DraftNote base = live;
            base.text = *c.baseline;
            baseline.notes.push_back(base);
        }
        DraftNote syncedNote = live;
        syncedNote.text = c.synced;
        syncedNote.generation = c.syncedGeneration;
        syncedNote.syncedText = c.synced;
        syncedNote.fileName = "Synced_20250301.txt";
        syncedNote.createdDay = "20240101";
        if (c.deleted) {
            syncedNote.deleted = true;
        }
        if (c.fileMissing) {
            syncedNote.fileMissing = true;
        }
        DraftLibrary synced;
        synced.activeID = idA;
        synced.notes = {syncedNote, other};

        s.merge(synced, baseline);
        const DraftLibrary& after = s.library();
        const DraftNote& merged = after.notes[0];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(merged.text, c.expectedText);
        EXPECT_EQ(merged.generation, 1);
        EXPECT_EQ(merged.folds.has_value(), c.foldsKept);
        ASSERT_EQ(after.notes.size(), c.copy ? 3u : 2u);
        if (c.deleted || c.fileMissing) {
            EXPECT_EQ(merged.deleted, syncedNote.deleted);
            EXPECT_EQ(merged.fileMissing, syncedNote.fileMissing);
            EXPECT_FALSE(merged.fileName.has_value());
            EXPECT_EQ(after.activeID, c.copy ? after.notes[2].id : idB) << "the copy takes over as active";
        } else {
            EXPECT_EQ(merged.syncedText, c.synced);
            EXPECT_EQ(merged.fileName, "Synced_20250301.txt");
            EXPECT_EQ(merged.createdDay, "20240101");
            EXPECT_EQ(after.activeID, idA) << "a copy of the synced text is not made active";
        }
        if (c.copy) {
            EXPECT_EQ(after.notes[2].text, *c.copy);
            EXPECT_NE(after.notes[2].id, idA);
            EXPECT_EQ(after.notes[2].createdDay, "20250301");
        }
        EXPECT_EQ(readLibrary(*posixFileSystem(), root / "library.json"), after) << "the merge is persisted";
    }
}

// A note deleted while the pass ran (the pass met it undeleted) stays deleted whatever the pass found.
TEST_F(Merge, ANoteDeletedDuringThePassStaysDeleted) {
    DraftNote kept = note(idC, "kept");
    DraftLibrary baseline;
    baseline.notes = {note(idA, "A"), kept};
    baseline.activeID = idA;
    DraftLibrary live = baseline;
    live.notes[1].deleted = true;
    DraftStore s = store(live);
    DraftLibrary synced = baseline;
    synced.notes[1].text = "changed elsewhere";
    synced.syncedFolder = folder.string();
    s.merge(synced, baseline);
    EXPECT_EQ(s.library().notes[1], live.notes[1]);
}

TEST_F(Merge, KeepsLiveNotesAndChoicesAndAddsWhatTheSyncFound) {
    DraftNote trashedHere = note(idC, "trashed here");
    trashedHere.deleted = true;
    DraftLibrary live;
    live.notes = {note(idA, "A"), trashedHere};
    live.activeID = idA;
    live.importedVersions = {"k3", "k1"};
    DraftStore s = store(live);
    const DraftLibrary baseline = live;
    s.update(idB, "typed during the sync", 1, std::nullopt);

    DraftNote imported = note("DDDDDDDD-0000-4000-8000-000000000004", "imported");
    DraftNote resurrected = trashedHere;
    resurrected.deleted.reset();
    resurrected.text = "changed elsewhere";
    DraftLibrary synced;
    synced.notes = {note(idA, "A"), resurrected, imported};
    synced.notes[0].createdDay.reset();
    synced.activeID = imported.id;
    synced.importedVersions = {"k2", "k1"};
    synced.syncedFolder = folder.string();

    s.merge(synced, baseline);
    const DraftLibrary& after = s.library();
    ASSERT_EQ(after.notes.size(), 4u);
    // Deleted here before the pass began, and brought back by it because another machine had changed
    // it: a deletion no longer removes an edit made elsewhere.
    EXPECT_EQ(after.notes[1], resurrected) << "the note came back";
    EXPECT_EQ(after.notes[2].text, "typed during the sync");
    EXPECT_EQ(after.notes[3], imported);
    EXPECT_EQ(after.notes[0].createdDay, "20250301") << "an absent synced day keeps the live one";
    EXPECT_EQ(after.activeID, imported.id) << "the user did not switch notes, so the sync's choice holds";
    EXPECT_EQ(after.importedVersions, (std::vector<std::string>{"k1", "k2", "k3"}));
    EXPECT_EQ(after.syncedFolder, folder.string());

    DraftStore switched = store(live, "switched.json");
    switched.update(idB, "b", 1, std::nullopt);
    switched.select(idB);
    switched.merge(synced, baseline);
    EXPECT_EQ(switched.library().activeID, idB) << "switching notes during a sync keeps the user's choice";
}

class Trash : public SyncTest {
protected:
    // Two synced notes; A is active.
    DraftStore syncedPair() {
        DraftStore made = store({note(idA, "Alpha"), note(idB, "Beta")});
        EXPECT_TRUE(made.sync());
        return made;
    }
    // The returned callback notes the path and then moves the file out of the sync folder. It
    // holds the bin path by value but the fixture by pointer, so it must not outlive the test.
    Recycle recycleInto(const fs::path& bin) {
        return [this, bin](const fs::path& file) {
            recycled.push_back(file);
            fs::create_directories(bin);
            fs::rename(file, bin / file.filename());
        };
    }
    std::vector<fs::path> recycled;
};

TEST_F(Trash, DeletesTheNoteLeavesATombstoneAndRecyclesTheFile) {
    DraftStore s = syncedPair();
    DraftStore elsewhere(root / "other.json", folder, environment);
    elsewhere.load(std::nullopt);
    ASSERT_TRUE(elsewhere.sync());
    ASSERT_EQ(noteWithID(elsewhere, idA).text, "Alpha");

    s.trash(idA, 0, "Alpha_20250301.txt", recycleInto(root / "bin"));
    EXPECT_EQ(recycled, std::vector<fs::path>{folder / "Alpha_20250301.txt"});
    EXPECT_EQ(read(root / "bin" / "Alpha_20250301.txt"), "Alpha");
    EXPECT_EQ(index().notes.at(idA), (DraftFileRecord{"Alpha_20250301.txt", "20250301", {}, true}));
    EXPECT_TRUE(noteWithID(s, idA).deleted.value_or(false));
    EXPECT_EQ(s.library().activeID, idB);
    EXPECT_EQ(readLibrary(*posixFileSystem(), root / "library.json"), s.library());

    EXPECT_TRUE(elsewhere.sync());
    EXPECT_TRUE(noteWithID(elsewhere, idA).deleted.value_or(false)) << "the other machine deletes its copy";

    DraftStore s2 = store({note(idC, "Alpha")}, "second.json");
    EXPECT_TRUE(s2.sync());
    EXPECT_EQ(noteWithID(s2, idC).fileName, "Alpha_20250301_2.txt") << "the trashed name stays reserved";
}

TEST_F(Trash, RefusesWhenTheNoteChangedOrTheIndexDisagrees) {
    struct Case {
        const char* what;
        std::string id;
        std::int64_t generation;
        std::optional<std::string> expectedName;
        // Runs after the first sync. It can change the store directly, or the copy of the index,
        // which the loop then writes to the folder.
        std::function<void(DraftStore&, DraftFileIndex&)> prepare;
    };
    auto none = [](DraftStore&, DraftFileIndex&) {};
    const std::vector<Case> cases = {
        {"unknown note", idC, 0, std::nullopt, none},
        {"generation one lower", idA, 0, "Alpha_20250301.txt",
         [](DraftStore& s, DraftFileIndex&) { s.update(idA, "Alpha", 1, std::nullopt); }},
        {"file name changed", idA, 0, "Other_20250301.txt", none},
        {"name expected, none assigned", idA, 0, std::nullopt, none},
        {"no folder", idA, 0, "Alpha_20250301.txt", [](DraftStore& s, DraftFileIndex&) { s.folder.reset(); }},
        {"record not valid", idA, 0, "Alpha_20250301.txt",
         [](DraftStore&, DraftFileIndex& i) { i.notes[idA].createdDay = "1"; }},
        {"rename pending", idA, 0, "Alpha_20250301.txt",
         [](DraftStore&, DraftFileIndex& i) { i.notes[idA].previousFileName = "Old_20250301.txt"; }},
        {"record names another file", idA, 0, "Alpha_20250301.txt",
         [](DraftStore&, DraftFileIndex& i) { i.notes[idA].fileName = "Elsewhere_20250301.txt"; }},
        {"no record for a claimed file", idA, 0, "Alpha_20250301.txt",
         [](DraftStore&, DraftFileIndex& i) { i.notes.erase(idA); }},
        {"already deleted", idA, 0, "Alpha_20250301.txt",
         [this](DraftStore& s, DraftFileIndex&) {
             // This really deletes the note, but the loop then writes back the index copy read
             // beforehand, which has no tombstone. The index therefore cannot be what gives the
             // earlier deletion away.
             s.trash(idA, 0, "Alpha_20250301.txt", recycleInto(root / "bin"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        DraftStore s = syncedPair();
        DraftFileIndex changed = index();
        c.prepare(s, changed);
        writeIndex(changed);
        const auto contents = folderContents();
        const DraftLibrary library = s.library();
        // The "already deleted" case recycles a file while it prepares; clearing here leaves only
        // what the refused call itself would add.
        recycled.clear();
        EXPECT_EQ(errorOf([&] { s.trash(c.id, c.generation, c.expectedName, recycleInto(root / "bin")); }),
                  StoreError::fileWriteUnknown);
        EXPECT_EQ(s.library(), library);
        EXPECT_EQ(folderContents(), contents);
        EXPECT_TRUE(recycled.empty());
    }
}

TEST_F(Trash, ANeverSyncedNoteGetsATombstoneUnderAFreshName) {
    DraftStore s = syncedPair();
    // An update under an unknown id adds a note. It has no file yet, so the expected name that
    // matches is none, and there is nothing to hand to the callback.
    s.update(idC, "Alpha", 0, std::nullopt);
    s.trash(idC, 0, std::nullopt, recycleInto(root / "bin"));
    EXPECT_TRUE(recycled.empty());
    EXPECT_EQ(index().notes.at(idC), (DraftFileRecord{"Alpha_20250301_2.txt", "20250301", {}, true}));
    EXPECT_TRUE(noteWithID(s, idC).deleted.value_or(false));
    EXPECT_EQ(read(folder / "Alpha_20250301.txt"), "Alpha");
}

TEST_F(Trash, AFailedRecycleRestoresTheIndexAndKeepsTheNote) {
    DraftStore s = syncedPair();
    // Kept as raw bytes, so even a tombstone left behind by the failed call would show.
    const std::string indexBefore = read(folder / std::string(indexFileName));
    const DraftLibrary library = s.library();
    auto refuse = [](const fs::path&) { throw std::system_error(EACCES, std::generic_category(), "trash"); };
    EXPECT_EQ(errorOf([&] { s.trash(idA, 0, "Alpha_20250301.txt", refuse); }), std::errc::permission_denied);
    EXPECT_EQ(read(folder / std::string(indexFileName)), indexBefore);
    EXPECT_EQ(s.library(), library);
    EXPECT_EQ(read(folder / "Alpha_20250301.txt"), "Alpha");
}

TEST_F(Trash, TrashingTheLastVisibleNoteMakesANewOne) {
    DraftStore s = store({note(idA, "Only")});
    ASSERT_TRUE(s.sync());
    s.trash(idA, 0, "Only_20250301.txt", recycleInto(root / "bin"));
    ASSERT_EQ(s.library().notes.size(), 2u);
    EXPECT_EQ(s.library().notes[1].text, "");
    EXPECT_EQ(s.library().activeID, s.library().notes[1].id);
}

// A cloud drive that starts a deletion on another thread the moment a pass looks at the index,
// that is, between the pass's read of the index and its saves.
class TrashDuringPass final : public CloudDrive {
public:
    std::function<void()> duringPass;
    bool keepsPlaceholders() const override { return false; }
    void startDownloading(const fs::path&) override {}
    std::vector<Version> unresolvedConflictVersions(const fs::path& file) override {
        if (file.filename() == std::string(indexFileName) && duringPass) {
            // The hook is emptied before it runs, so it fires once. A second run would assign to a
            // std::thread that is still joinable, which terminates the program.
            std::exchange(duringPass, nullptr)();
        }
        return {};
    }
    std::string read(const Version&) override { return {}; }
};

TEST_F(Trash, ADeletionDuringASyncPassKeepsItsTombstone) {
    auto drive = std::make_shared<TrashDuringPass>();
    // Set before the store is built. The hook is still empty then, so the first pass goes through
    // undisturbed.
    environment.cloud = drive;
    DraftStore live = syncedPair();
    live.update(idB, "Beta\nedited", 1, std::nullopt);
    // The pass runs on a snapshot while the other thread deletes from the live store, so the two
    // meet in the folder and its index.
    DraftStore copy = live.snapshot();
    std::thread deletion;
    drive->duringPass = [&] {
        deletion = std::thread([&] { live.trash(idA, 0, "Alpha_20250301.txt", recycleInto(root / "bin")); });
    };
    // An ASSERT here could leave the test with a joinable thread, which terminates the program.
    // The join has to come before the index is read, as the deletion may still be writing when the
    // pass returns.
    EXPECT_TRUE(copy.sync());
    deletion.join();
    EXPECT_TRUE(index().notes.at(idA).isTombstone());
    EXPECT_EQ(read(folder / "Beta_20250301.txt"), "Beta\nedited");
    EXPECT_TRUE(noteWithID(live, idA).deleted.value_or(false));
}

// The sync engine may put another machine's index in place between a deletion's read of the index
// and its write: the tombstone then goes into the index that came in, never over it, which would
// drop that machine's records on both machines.
TEST_F(Trash, ATombstoneGoesIntoAnIndexThatCameInMeanwhile) {
    const std::string idD = "DDDDDDDD-0000-4000-8000-000000000004";
    struct Case {
        const char* what;
        std::string id;
        std::optional<std::string> expectedName;
    };
    const std::vector<Case> cases = {
        {"a synced note", idA, "Alpha_20250301.txt"},
        {"a note never synced", idC, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        auto files = std::make_shared<FaultFileSystem>();
        environment.files = files;
        DraftStore s = syncedPair();
        s.update(idC, "Charlie", 0, std::nullopt);
        DraftFileIndex theirs = index();
        theirs.notes[idD] = {"Theirs_20240101.txt", "20240101", {}, {}};
        write(folder / "Theirs_20240101.txt", "Theirs");
        bool arrived = false;
        files->beforeReplacingIfUnchanged = [&](const fs::path& path) {
            if (path.filename() == indexFileName && !arrived) {
                arrived = true;
                write(root / "incoming.json", encodeIndex(theirs));
                fs::rename(root / "incoming.json", path);
            }
        };
        s.trash(c.id, 0, c.expectedName, recycleInto(root / "bin"));
        EXPECT_TRUE(arrived);
        const DraftFileIndex after = index();
        EXPECT_TRUE(after.notes.at(c.id).isTombstone());
        EXPECT_EQ(after.notes.at(idD), theirs.notes.at(idD)) << "the other machine's record";
        EXPECT_TRUE(noteWithID(s, c.id).deleted.value_or(false));
    }

    // An index that changes at every write: the deletion gives up and changes nothing.
    fs::remove_all(folder);
    auto files = std::make_shared<FaultFileSystem>();
    environment.files = files;
    DraftStore s = syncedPair();
    DraftFileIndex theirs = index();
    files->beforeReplacingIfUnchanged = [&](const fs::path& path) {
        std::string name = "Theirs ";
        name += std::to_string(theirs.notes.size());
        theirs.notes[newUUID()] = {name.append("_20240101.txt"), "20240101", {}, true};
        write(root / "incoming.json", encodeIndex(theirs));
        fs::rename(root / "incoming.json", path);
    };
    const DraftLibrary library = s.library();
    recycled.clear();
    EXPECT_EQ(errorOf([&] { s.trash(idA, 0, "Alpha_20250301.txt", recycleInto(root / "bin")); }),
              StoreError::fileWriteUnknown);
    EXPECT_EQ(s.library(), library);
    EXPECT_TRUE(recycled.empty());
    EXPECT_EQ(read(folder / std::string(indexFileName)), encodeIndex(theirs));
}

TEST_F(Trash, AnIndexThatDoesNotDecodeIsAnError) {
    DraftStore s = syncedPair();
    write(folder / std::string(indexFileName), "{");
    // A record that disagrees gives fileWriteUnknown, whereas an unreadable index passes on the
    // decoding error itself.
    EXPECT_EQ(errorOf([&] { s.trash(idA, 0, "Alpha_20250301.txt", recycleInto(root / "bin")); }),
              DecodeError::invalid);
    EXPECT_FALSE(noteWithID(s, idA).deleted.has_value());
}

} // namespace
} // namespace mirl::testing
