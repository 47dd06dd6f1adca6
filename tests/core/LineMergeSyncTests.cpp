// Edits of one note made on two machines meet in the sync folder: as the engine's conflict files
// of the note's file, or as a file the engine updated while the note had edits not written yet.
// Each machine here has a folder, a recovery file and a trash of its own; the tests carry files
// between the folders as the engine would.
#include "core/ConflictFileDrive.hpp"
#include "core/DraftJson.hpp"
#include "core/PosixFileSystem.hpp"
#include "tests/core/SyncFixture.hpp"

#include <set>

namespace mirl::testing {
namespace {

class LineMergeSync : public SyncTest {
protected:
    struct Machine {
        fs::path folder;
        fs::path trash;
        std::unique_ptr<DraftStore> store;
    };

    Machine machine(const std::string& machineName, const DraftLibrary& starting) {
        Machine made{root / machineName, root / (machineName + "-trash"), nullptr};
        DraftStoreEnvironment own = environment;
        own.cloud = std::make_shared<ConflictFileDrive>(posixFileSystem(),
                                                        [trash = made.trash](const fs::path& file) {
                                                            fs::create_directories(trash);
                                                            fs::rename(file, trash / file.filename());
                                                        });
        write(root / (machineName + ".json"), encodeLibrary(starting));
        made.store = std::make_unique<DraftStore>(root / (machineName + ".json"), made.folder, own);
        made.store->load(std::nullopt);
        return made;
    }

    // The engine carries every file of one folder to the other as plain updates.
    static void carry(const Machine& from, const Machine& to) {
        fs::create_directories(to.folder);
        for (const auto& entry : fs::directory_iterator(from.folder)) {
            fs::copy_file(entry.path(), to.folder / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
    }

    // Both machines changed `name`: the engine keeps the winner's file under the name on both and
    // the loser's beside it as a conflict file.
    static void conflict(const Machine& winner, const Machine& loser, const std::string& name) {
        const std::string won = read(winner.folder / name);
        const std::string lost = read(loser.folder / name);
        for (const Machine* side : {&winner, &loser}) {
            write(side->folder / name, won);
            write(side->folder /
                      (fs::path(name).stem().string() + ".sync-conflict-20250301-120000-BBBBBBB.txt"),
                  lost);
        }
    }

    static void edit(Machine& side, const std::string& text) {
        const DraftNote& current = noteWithID(*side.store, idA);
        side.store->update(current.id, text, current.generation + 1, std::nullopt);
    }

    static std::vector<std::string> texts(const Machine& side) {
        std::vector<std::string> found;
        for (const DraftNote& n : side.store->library().notes) {
            if (!n.deleted.value_or(false)) {
                found.push_back(n.text);
            }
        }
        return found;
    }

    static std::multiset<std::string> trashed(const Machine& side) {
        std::multiset<std::string> found;
        if (fs::exists(side.trash)) {
            for (const auto& entry : fs::directory_iterator(side.trash)) {
                found.insert(read(entry.path()));
            }
        }
        return found;
    }

    static std::string lines(const std::string& one, const std::string& three, const std::string& five) {
        return "Plan\n" + one + "\nline two\n" + three + "\nline four\n" + five + "\nline six\n";
    }

    const std::string name = "Plan_20250301.txt";
};

// The machine that made the note and the one that took it in both merge from the last text the
// two had in common, however many passes each ran offline, and end with one note that holds both
// edits, the two texts before the merge in each trash.
TEST_F(LineMergeSync, EditsOfDifferentLinesMadeOfflineOnTwoMachinesEndAsOneNote) {
    DraftLibrary made;
    made.notes = {note(idA, lines("line one", "line three", "line five"))};
    made.activeID = idA;
    Machine a = machine("A", made);
    Machine b = machine("B", DraftLibrary{});
    ASSERT_TRUE(a.store->sync());
    carry(a, b);
    ASSERT_TRUE(b.store->sync());
    // An edit while both are online: the engine carries it, as every pass writes it.
    edit(a, lines("line one, online", "line three", "line five"));
    a.store->sync();
    carry(a, b);
    b.store->sync();
    ASSERT_EQ(texts(b), texts(a));

    // Offline: each machine edits another line, over several passes.
    edit(a, lines("line one, online", "line three, by A", "line five"));
    a.store->sync();
    edit(a, lines("line one, online", "line three, by A and more", "line five"));
    a.store->sync();
    edit(b, lines("line one, online", "line three", "line five, by B"));
    b.store->sync();
    const std::string byA = read(a.folder / name), byB = read(b.folder / name);

    for (bool aWins : {true, false}) {
        SCOPED_TRACE(aWins ? "A's file wins" : "B's file wins");
        Machine& winner = aWins ? a : b;
        Machine& loser = aWins ? b : a;
        if (!aWins) {
            // The same meeting again, the other way round, from the same texts.
            for (Machine* side : {&a, &b}) {
                fs::remove_all(side->folder);
                fs::remove_all(side->trash);
            }
            a = machine("A2", made);
            b = machine("B2", DraftLibrary{});
            ASSERT_TRUE(a.store->sync());
            carry(a, b);
            ASSERT_TRUE(b.store->sync());
            edit(a, lines("line one, online", "line three", "line five"));
            a.store->sync();
            carry(a, b);
            b.store->sync();
            edit(a, lines("line one, online", "line three, by A and more", "line five"));
            a.store->sync();
            edit(b, lines("line one, online", "line three", "line five, by B"));
            b.store->sync();
        }
        conflict(winner, loser, name);
        EXPECT_TRUE(a.store->sync());
        EXPECT_TRUE(b.store->sync());
        const std::string both = lines("line one, online", "line three, by A and more", "line five, by B");
        EXPECT_EQ(texts(a), std::vector<std::string>{both});
        EXPECT_EQ(texts(b), std::vector<std::string>{both});
        EXPECT_EQ(read(a.folder / name), both);
        EXPECT_EQ(read(b.folder / name), both);
        // The next passes put the conflict files in the trash and change nothing more.
        a.store->sync();
        b.store->sync();
        for (Machine* side : {&a, &b}) {
            EXPECT_EQ(trashed(*side), (std::multiset<std::string>{byA, byB}));
            EXPECT_EQ(texts(*side), std::vector<std::string>{both});
            EXPECT_FALSE(side->store->sync());
        }
    }
}

// Edits of one line, or of lines next to each other, keep a note of their own, as before.
TEST_F(LineMergeSync, EditsThatMeetKeepTheOtherSideInANoteOfItsOwn) {
    DraftLibrary made;
    made.notes = {note(idA, lines("line one", "line three", "line five"))};
    made.activeID = idA;
    Machine a = machine("A", made);
    Machine b = machine("B", DraftLibrary{});
    ASSERT_TRUE(a.store->sync());
    carry(a, b);
    ASSERT_TRUE(b.store->sync());
    edit(a, lines("line one", "line three, by A", "line five"));
    a.store->sync();
    edit(b, lines("line one", "line three, by B", "line five"));
    b.store->sync();
    conflict(a, b, name);
    a.store->sync();
    b.store->sync();
    const std::vector<std::string> expected = {lines("line one", "line three, by A", "line five"),
                                               lines("line one", "line three, by B", "line five")};
    EXPECT_EQ(texts(a), expected);
    EXPECT_EQ(texts(b), expected);
}

// The engine updated the file (it grew from what this machine wrote) while the note had an edit
// of another line that no pass had written yet: one note with both, the file's text before the
// merge in the trash. A drive that keeps no discarded versions keeps the two apart.
TEST_F(LineMergeSync, AnOutsideEditAndAnEditNotWrittenYetMergeWhenTheFileTextCanBeKept) {
    DraftLibrary made;
    made.notes = {note(idA, lines("line one", "line three", "line five"))};
    made.activeID = idA;
    Machine a = machine("A", made);
    ASSERT_TRUE(a.store->sync());
    const std::string outside = lines("line one", "line three", "line five, elsewhere");
    write(a.folder / name, outside);
    edit(a, lines("line one, here", "line three", "line five"));
    EXPECT_TRUE(a.store->sync());
    const std::string both = lines("line one, here", "line three", "line five, elsewhere");
    EXPECT_EQ(texts(a), std::vector<std::string>{both});
    EXPECT_EQ(read(a.folder / name), both);
    EXPECT_EQ(trashed(a), std::multiset<std::string>{outside});
    EXPECT_FALSE(fs::exists(a.folder / "Plan_20250301 (合并前).txt"));
    EXPECT_FALSE(a.store->sync());

    DraftStore plain = store({note(idA, lines("line one", "line three", "line five"))});
    ASSERT_TRUE(plain.sync());
    write(folder / name, outside);
    plain.update(idA, lines("line one, here", "line three", "line five"), 1, std::nullopt);
    EXPECT_TRUE(plain.sync());
    ASSERT_EQ(plain.library().notes.size(), 2u);
    EXPECT_EQ(plain.library().notes[0].text, outside);
    EXPECT_EQ(plain.library().notes[1].text, lines("line one, here", "line three", "line five"));
}

// A conflict version whose text a note of the library already holds (the other machine's own note,
// filed under another name when both made one with the same first line) makes no note.
TEST_F(LineMergeSync, AConflictVersionThatAnyNoteHoldsMakesNoNote) {
    DraftStore s = store({note(idA, "Plan\nmine"), note(idB, "Plan\ntheirs")});
    ASSERT_TRUE(s.sync());
    write(folder / "Plan_20250301.sync-conflict-20250301-120000-BBBBBBB.txt", "Plan\ntheirs");
    cloud->versions[name] = {{"v", "Plan\ntheirs"}};
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(s.library().notes.size(), 2u);
    EXPECT_EQ(s.library().importedVersions, std::vector<std::string>{idA + ":v"});
}

} // namespace
} // namespace mirl::testing
