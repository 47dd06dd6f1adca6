#include "core/ConflictFileDrive.hpp"
#include "core/PosixFileSystem.hpp"
#include "tests/core/SyncFixture.hpp"

#include <set>

namespace mirl::testing {
namespace {

TEST(ConflictFileNames, EngineNamesAreRecognisedAndLookalikesAreNot) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        // Syncthing
        {"Note_20261218.sync-conflict-20261218-101010-ABCDE27.txt", "Note_20261218.txt"},
        {".zenmirl-index.sync-conflict-20261218-235959-Q7ZZZZZ.json", ".zenmirl-index.json"},
        {"a.b.sync-conflict-20260101-000000-AAAAAAA.txt", "a.b.txt"},
        {"笔记.sync-conflict-20261218-101010-ABCDE27.txt", "笔记.txt"},
        {"Note.sync-conflict-20261218-101010-ABCDE27.sync-conflict-20261219-101010-BBBBBBB.txt",
         "Note.sync-conflict-20261218-101010-ABCDE27.txt"},
        // Nextcloud and ownCloud
        {"Note (conflicted copy 2026-12-18 101010).txt", "Note.txt"},
        {"Note (conflicted copy alice 2026-12-18 101010).txt", "Note.txt"},
        {".zenmirl-index (conflicted copy 2026-12-18 101010).json", ".zenmirl-index.json"},
        {"A (draft) (conflicted copy 2026-12-18 101010).txt", "A (draft).txt"},
        {"Note_conflict-20261218-101010.txt", "Note.txt"},
        // Dropbox
        {"Note (Bob's conflicted copy 2026-12-18).txt", "Note.txt"},
        {"Note (Bob Smith's conflicted copy 2026-12-18 (2)).txt", "Note.txt"},
        {"Note (张三 的冲突副本 conflicted copy 2026-12-18).txt", "Note.txt"},
        // Near misses
        {"Note.txt", std::nullopt},
        {"Note.sync-conflict-20261218-101010.txt", std::nullopt},
        {"Note.sync-conflict-20261218-101010-abcde27.txt", std::nullopt},
        {"Note.sync-conflict-20261218-101010-ABCDE28.txt", std::nullopt},
        {"Note.sync-conflict-2026121-101010-ABCDE27.txt", std::nullopt},
        {"Note.sync-conflict-20261318-101010-ABCDE27.txt", std::nullopt},
        {"Note.sync-conflict-20261218-246010-ABCDE27.txt", std::nullopt},
        // Each field of the time one past its largest value, beside the largest time itself.
        {"Note.sync-conflict-20261218-235959-ABCDE27.txt", "Note.txt"},
        {"Note.sync-conflict-20261218-240000-ABCDE27.txt", std::nullopt},
        {"Note.sync-conflict-20261218-236000-ABCDE27.txt", std::nullopt},
        {"Note.sync-conflict-20261218-235960-ABCDE27.txt", std::nullopt},
        {"Note (conflicted copy 2026-12-18 235959).txt", "Note.txt"},
        {"Note (conflicted copy 2026-12-18 240000).txt", std::nullopt},
        {".sync-conflict-20261218-101010-ABCDE27.txt", std::nullopt},
        {"Note sync-conflict-20261218-101010-ABCDE27.txt", std::nullopt},
        {".syncthing.Note.txt.tmp", std::nullopt},
        {"~syncthing~Note.txt.tmp", std::nullopt},
        {"Note (conflicted copy 2026-12-18).txt", std::nullopt},
        {"Note (conflicted copy 2026-12-18 10101).txt", std::nullopt},
        {"Note (conflicted copy 2026-12-18 101010.txt", std::nullopt},
        {"Note(conflicted copy 2026-12-18 101010).txt", std::nullopt},
        {"(conflicted copy 2026-12-18 101010).txt", std::nullopt},
        {"Note (copy 2026-12-18).txt", std::nullopt},
        {"Note conflicted copy 2026-12-18.txt", std::nullopt},
        {"Note (Bob's conflicted copy 2026-12-18 101010).txt", std::nullopt},
        {"Note (Bob's conflicted copy 2026-12-18 (x)).txt", std::nullopt},
        {"Note (Bob's conflicted copy 2026-13-18).txt", std::nullopt},
        {"Note (Bob's conflicted copy 2026-12-18) (2).txt", std::nullopt},
        {"Note (Bob (work)'s conflicted copy 2026-12-18).txt", std::nullopt},
        {"Note_conflict-20261218.txt", std::nullopt},
        {"Note_conflict-20261218-101010-ABCDE27.txt", std::nullopt},
        {"Note-conflict-20261218-101010.txt", std::nullopt},
        {"Note.sync-conflict-20261218-101010-ABCDE27.txt.icloud", std::nullopt},
    };
    for (const auto& [name, original] : cases) {
        EXPECT_EQ(conflictFileOriginal(name), original) << name;
    }
}

// Two machines' folders on the real file system, each with a store that sees the engines'
// conflict files and a trash folder of its own.
class ConflictFiles : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        environment.cloud = drive(root / "Trash");
    }

    std::shared_ptr<CloudDrive> drive(const fs::path& trash) {
        return std::make_shared<ConflictFileDrive>(posixFileSystem(), [trash](const fs::path& file) {
            fs::create_directories(trash);
            fs::rename(file, trash / file.filename());
        });
    }

    DraftStore synced(std::vector<DraftNote> notes) {
        DraftStore made = store(std::move(notes));
        EXPECT_TRUE(made.sync());
        return made;
    }

    static std::vector<std::string> texts(const DraftStore& s) {
        std::vector<std::string> found;
        for (const DraftNote& n : s.library().notes) {
            found.push_back(n.text);
        }
        return found;
    }

    std::set<std::string> trashed() const {
        std::set<std::string> names;
        if (fs::exists(root / "Trash")) {
            for (const auto& entry : fs::directory_iterator(root / "Trash")) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    const std::string conflict = "Doc_20250301.sync-conflict-20250301-120000-ABCDE27.txt";
};

TEST_F(ConflictFiles, AConflictFileBecomesOneNoteAndGoesToTheTrashInTheNextPass) {
    DraftStore s = synced({note(idA, "Doc\nwinner")});
    write(folder / conflict, "Doc\nloser");

    EXPECT_TRUE(s.sync());
    EXPECT_EQ(texts(s), (std::vector<std::string>{"Doc\nwinner", "Doc\nloser"}));
    EXPECT_TRUE(fs::exists(folder / conflict)) << "kept until the library that took it in is stored";
    ASSERT_EQ(s.library().importedVersions.size(), 1u);

    EXPECT_TRUE(s.sync()) << "the new note gets its file";
    EXPECT_EQ(trashed(), std::set<std::string>{conflict});
    EXPECT_EQ(read(root / "Trash" / conflict), "Doc\nloser");
    EXPECT_EQ(read(folder / "Doc_20250301.txt"), "Doc\nwinner");
    EXPECT_EQ(read(folder / "Doc_20250301_2.txt"), "Doc\nloser");
    EXPECT_FALSE(s.sync());
    EXPECT_EQ(s.library().notes.size(), 2u);

    // Another machine that meets the same conflict file makes the same note, not a second copy.
    const fs::path otherFolder = root / "Other";
    fs::create_directories(otherFolder);
    write(otherFolder / conflict, "Doc\nloser");
    DraftLibrary library;
    library.activeID = idA;
    library.notes = {note(idA, "Doc\nwinner")};
    write(root / "other.json", encodeLibrary(library));
    DraftStoreEnvironment otherEnvironment = environment;
    otherEnvironment.cloud = drive(root / "OtherTrash");
    DraftStore other(root / "other.json", otherFolder, otherEnvironment);
    other.load(std::nullopt);
    EXPECT_TRUE(other.sync());
    EXPECT_EQ(other.library().notes.at(1).id, s.library().notes.at(1).id);
}

TEST_F(ConflictFiles, ATextTheNoteAlreadyHasMakesNoCopyAndAReplacedFileIsANewVersion) {
    DraftStore s = synced({note(idA, "Doc")});
    write(folder / conflict, "Doc");
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(s.library().notes.size(), 1u);
    EXPECT_FALSE(s.sync());
    EXPECT_TRUE(trashed().contains(conflict));

    write(folder / conflict, "Doc\nagain, other bytes");
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(texts(s), (std::vector<std::string>{"Doc", "Doc\nagain, other bytes"}));
}

TEST_F(ConflictFiles, TheIndexsConflictFileIsTakenInAndTrashedOnceTheIndexIsSaved) {
    DraftStore s = synced({note(idA, "Mine")});
    DraftFileIndex other;
    other.notes[idB] = {"Theirs_20240101.txt", "20240101", {}, {}};
    const std::string indexConflict = ".zenmirl-index.sync-conflict-20250301-120000-ABCDE27.json";
    write(folder / indexConflict, encodeIndex(other));
    write(folder / "Theirs_20240101.txt", "Theirs");

    EXPECT_TRUE(s.sync());
    EXPECT_EQ(noteWithID(s, idB).text, "Theirs");
    EXPECT_TRUE(index().notes.contains(idB));
    EXPECT_EQ(trashed(), std::set<std::string>{indexConflict});
}

// Whatever a conflict file's name says, it is never a note of its own, never written, never
// followed when it is a link, and a note file that only looks like one is never taken for one.
TEST_F(ConflictFiles, ConflictFilesAreNeverNotesNeverWrittenAndNeverFollowed) {
    DraftStore s = synced({note(idA, "Doc")});
    const std::string lookalike = "Doc_20250301.sync-conflict-20250301-120000-ABCDE27.txt";
    DraftFileIndex written = index();
    written.notes[idB] = {lookalike, "20250301", {}, {}};
    writeIndex(written);
    write(folder / lookalike, "A note of another machine");
    write(root / "private.txt", "SECRET");
    const std::string linked = "Doc_20250301 (conflicted copy 2025-03-01 120000).txt";
    fs::create_symlink(root / "private.txt", folder / linked);
    const std::string orphan = "Gone (Bob's conflicted copy 2025-03-01).txt";
    write(folder / orphan, "Orphan");

    for (int pass = 0; pass < 3; ++pass) {
        s.sync();
    }
    EXPECT_EQ(texts(s), (std::vector<std::string>{"Doc", "A note of another machine"}));
    EXPECT_TRUE(s.library().importedVersions.empty());
    EXPECT_TRUE(trashed().empty());
    EXPECT_TRUE(fs::is_symlink(folder / linked));
    EXPECT_EQ(read(root / "private.txt"), "SECRET");
    EXPECT_EQ(read(folder / orphan), "Orphan");
}

// A conflict file another editor saved in GBK keeps only itself out of the pass: it is named, left
// as it is and never trashed, its note keeps its name for it, and every note syncs on. Saved again
// as UTF-8, it is taken in like any other.
TEST_F(ConflictFiles, AConflictFileThatIsNotUTF8IsLeftAsItIsAndNamedWhileEveryNoteSyncsOn) {
    DraftStore s = synced({note(idA, "Doc"), note(idB, "Other")});
    const std::string gbk = "Doc\n\xd6\xd0\xce\xc4";
    write(folder / conflict, gbk);
    s.update(idA, "Renamed\ntyped here", 1, std::nullopt);
    s.update(idB, "Other\ntyped here", 1, std::nullopt);

    const SyncResult result = s.sync();
    ASSERT_EQ(result.unavailableNotes.size(), 1u);
    EXPECT_EQ(result.unavailableNotes[0].id, idA);
    EXPECT_EQ(result.unavailableNotes[0].fileName, conflict);
    EXPECT_EQ(result.unavailableNotes[0].reason, "is not UTF-8 text");
    EXPECT_TRUE(result.unavailableNotes[0].conflictFile);
    EXPECT_EQ(read(folder / "Doc_20250301.txt"), "Renamed\ntyped here") << "the note itself syncs on";
    EXPECT_EQ(read(folder / *noteWithID(s, idB).fileName), "Other\ntyped here");
    EXPECT_EQ(noteWithID(s, idA).fileName, "Doc_20250301.txt") << "kept beside its conflict file";
    EXPECT_EQ(read(folder / conflict), gbk);
    EXPECT_TRUE(s.library().importedVersions.empty());
    EXPECT_EQ(s.library().notes.size(), 2u);

    EXPECT_EQ(s.sync().unavailableNotes.size(), 1u) << "named again by every pass";
    EXPECT_TRUE(trashed().empty());

    write(folder / conflict, "Doc\n中文");
    const SyncResult repaired = s.sync();
    EXPECT_TRUE(repaired.unavailableNotes.empty());
    EXPECT_EQ(texts(s), (std::vector<std::string>{"Renamed\ntyped here", "Other\ntyped here", "Doc\n中文"}));
}

// Two machines that start at the same moment both give their empty first note the one name an
// untitled note has that day. The engine keeps one index and leaves the other beside it as its
// conflict file. The machine whose index lost gives its note a file of its own under the next free
// name (it was hidden as a note whose file went away), so that both notes, and nothing more, end up
// on both machines.
TEST_F(ConflictFiles, TwoMachinesThatNameTheirFirstNotesAlikeEndWithBothNotes) {
    DraftStore a = synced({note(idA, "")});
    const fs::path otherFolder = root / "Other";
    fs::create_directories(otherFolder);
    DraftLibrary library;
    library.activeID = idB;
    library.notes = {note(idB, "")};
    write(root / "other.json", encodeLibrary(library));
    DraftStoreEnvironment otherEnvironment = environment;
    otherEnvironment.cloud = drive(root / "OtherTrash");
    DraftStore b(root / "other.json", otherFolder, otherEnvironment);
    b.load(std::nullopt);
    EXPECT_TRUE(b.sync());
    const std::string untitled = "未命名_20250301.txt";
    ASSERT_EQ(noteWithID(a, idA).fileName, untitled);
    ASSERT_EQ(noteWithID(b, idB).fileName, untitled);

    // The engine: B's index wins on both machines, A's stays as the conflict file; the two note
    // files hold the same bytes.
    const std::string indexName(indexFileName);
    const std::string indexConflict = ".zenmirl-index.sync-conflict-20250301-120000-BBBBBBB.json";
    write(folder / indexConflict, read(folder / indexName));
    write(otherFolder / indexConflict, read(folder / indexName));
    write(folder / indexName, read(otherFolder / indexName));
    a.sync();
    EXPECT_FALSE(fs::exists(folder / indexConflict));
    // Each pass is the newest change: the engine carries that folder to the other machine as it is.
    fs::remove(otherFolder / indexConflict);
    auto carry = [](const fs::path& from, const fs::path& to) {
        for (const auto& entry : fs::directory_iterator(from)) {
            write(to / entry.path().filename(), read(entry.path()));
        }
    };
    for (int round = 0; round < 2; ++round) {
        carry(folder, otherFolder);
        b.sync();
        carry(otherFolder, folder);
        a.sync();
    }

    // Which note keeps the name follows from the records alone (the earlier change, then the
    // writer), the same on both machines, whichever index the engine kept.
    const std::string kept = *noteWithID(a, idA).fileName;
    EXPECT_TRUE(kept == untitled || kept == "未命名_20250301_2.txt") << kept;
    for (const DraftStore* side : {&a, &b}) {
        ASSERT_EQ(side->library().notes.size(), 2u);
        EXPECT_EQ(noteWithID(*side, idA).text, "");
        EXPECT_EQ(noteWithID(*side, idB).text, "");
        EXPECT_EQ(noteWithID(*side, idA).fileName, kept);
        EXPECT_EQ(noteWithID(*side, idB).fileName, kept == untitled ? "未命名_20250301_2.txt" : untitled);
        EXPECT_TRUE(noteWithID(*side, idA).isVisible());
        EXPECT_TRUE(noteWithID(*side, idB).isVisible());
    }
    EXPECT_EQ(read(folder / indexName), read(otherFolder / indexName));
    EXPECT_EQ(decodeIndex(read(folder / indexName)).notes.size(), 2u);
    EXPECT_EQ(trashed(), std::set<std::string>{indexConflict}) << "no note file went to the trash";
}

TEST_F(ConflictFiles, ANoteWaitsWithItsRenameUntilTheConflictFileBesideItIsResolved) {
    DraftStore s = synced({note(idA, "Doc")});
    write(folder / "Doc_20250301.txt", "Moved");
    write(folder / conflict, "Doc\nloser");

    EXPECT_TRUE(s.sync());
    EXPECT_EQ(noteWithID(s, idA).text, "Moved");
    EXPECT_EQ(noteWithID(s, idA).fileName, "Doc_20250301.txt") << "the conflict file still stands beside it";
    EXPECT_TRUE(s.sync());
    EXPECT_TRUE(trashed().contains(conflict));
    EXPECT_EQ(noteWithID(s, idA).fileName, "Moved_20250301.txt");
}

} // namespace
} // namespace mirl::testing
