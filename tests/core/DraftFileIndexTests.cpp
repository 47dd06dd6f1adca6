#include "core/StoreError.hpp"
#include "core/TakenNames.hpp"
#include "tests/core/SyncFixture.hpp"

namespace mirl::testing {
namespace {

// The extension must be a lower-case .txt, and a leading dot, either kind of slash or a NUL byte
// rules a name out. The last case passes its length of 6 because a plain literal would end at the
// NUL and merely repeat the "a" case.
TEST(DraftFileIndexNames, ValidNameFollowsTheNamingRules) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.txt", true},
        {"Note_20250301.txt", true},
        {"未命名_20250301.txt", true},
        {".a.txt", false},
        {"a/b.txt", false},
        {"a\\b.txt", false},
        {"a.TXT", false},
        {"a.txt.icloud", false},
        {"a", false},
        {std::string("a\0.txt", 6), false},
    };
    for (const auto& [name, valid] : cases) {
        EXPECT_EQ(validName(name), valid) << name;
    }
}

TEST(DraftFileIndexNames, ValidRecordChecksKeyNamesAndDay) {
    const DraftFileRecord good{"a.txt", "20250301", std::nullopt, std::nullopt};
    struct Case {
        std::string id;
        DraftFileRecord record;
        bool valid;
    };
    // Copies the good record and changes one thing, so a refusal can be put down to that change
    // alone. "2025-3-1" has eight characters like a real day, which shows that length isn't
    // enough, and the full-width digits show that they must be ASCII.
    auto with = [&](auto change) {
        DraftFileRecord changed = good;
        change(changed);
        return changed;
    };
    const std::vector<Case> cases = {
        {idA, good, true},
        {"aaaaaaaa-0000-4000-8000-000000000001", good, true},
        {idA, with([](auto& r) { r.deleted = true; }), true},
        {idA, with([](auto& r) { r.previousFileName = "b.txt"; }), true},
        {"not-a-uuid", good, false},
        {idA + "0", good, false},
        {idA, with([](auto& r) { r.createdDay = "2025031"; }), false},
        {idA, with([](auto& r) { r.createdDay = "202503011"; }), false},
        {idA, with([](auto& r) { r.createdDay = "２０２５０３０１"; }), false},
        {idA, with([](auto& r) { r.createdDay = "2025-3-1"; }), false},
        {idA, with([](auto& r) { r.fileName = "../a.txt"; }), false},
        {idA, with([](auto& r) { r.previousFileName = ".hidden.txt"; }), false},
    };
    for (const auto& [id, record, valid] : cases) {
        EXPECT_EQ(validRecord(id, record), valid) << id << " " << record.fileName << " " << record.createdDay;
    }
}

// Two names with equal keys are treated as the same file name, whatever their case and however
// their accents are composed. Folding can change the length: sharp s becomes "ss" and the ffi
// ligature three letters, so comparing character by character would miss these pairs.
TEST(DraftFileIndexNames, NameKeysFoldCaseAndNormalisation) {
    EXPECT_EQ(nameKey("Note.txt"), nameKey("note.TXT"));
    EXPECT_EQ(nameKey("Caf\u00e9.txt"), nameKey("Cafe\u0301.txt"));
    EXPECT_EQ(nameKey("STRASSE\u1E9E.txt"), nameKey("strasse\u00df.txt"));
    EXPECT_NE(nameKey("a.txt"), nameKey("b.txt"));
    // Names equal only under case folding, which lower-casing kept apart.
    for (const auto& [one, other] : std::vector<std::pair<std::string, std::string>>{
             {"Stra\u00dfe.txt", "Strasse.txt"},
             {"\u03c3\u03bf\u03c6\u03cc\u03c2.txt", "\u03a3\u039f\u03a6\u038c\u03a3.txt"},
             {"\ufb03x.txt", "FFIx.txt"},
             {"\u01c5.txt", "\u01c4.txt"},
             {"\u1f80.txt", "\u1f08\u0399.txt"},
         }) {
        EXPECT_EQ(nameKey(one), nameKey(other)) << one << " " << other;
    }
    EXPECT_NE(nameKey("\u0131.txt"), nameKey("i.txt")) << "the dotless i is a letter of its own";

    DraftFileIndex index;
    index.notes[idA] = {"Caf\u00e9.txt", "20250301", std::nullopt, std::nullopt};
    index.notes[idB] = {"cafe\u0301.txt", "20250301", std::nullopt, std::nullopt};
    EXPECT_FALSE(validIndex(index));
    // A current name may equal another note's previous name, as during a rename, and the index
    // stays valid. The search for a free name is stricter and does avoid previous names.
    index.notes[idB] = {"other.txt", "20250301", "caf\u00e9.txt", std::nullopt};
    EXPECT_TRUE(validIndex(index)) << "previous names are not part of the collision test";
}

// Three names that only full case folding takes for one (sharp s, long s): the two that must
// move each get a name of their own, never the same one, and none that the folder already has.
TEST(DraftFileIndexNames, CaselessRepairGivesEachSeparatedRecordANameOfItsOwn) {
    DraftFileIndex index;
    index.notes[idA] = {"Stra\u00dfe_20250301.txt", "20250301", std::nullopt, std::nullopt};
    index.notes[idB] = {"Strasse_20250301.txt", "20250301", std::nullopt, std::nullopt};
    index.notes[idC] = {"Stra\u017f\u017fe_20250301.txt", "20250301", std::nullopt, std::nullopt};
    separateCaselessNames(index, {"Strasse_20250301_2.txt"});
    std::set<std::string> keys;
    int moved = 0;
    for (const auto& [id, record] : index.notes) {
        EXPECT_TRUE(keys.insert(nameKey(record.fileName)).second) << record.fileName;
        EXPECT_NE(nameKey(record.fileName), nameKey("Strasse_20250301_2.txt")) << "taken in the folder";
        moved += record.previousFileName.has_value();
    }
    EXPECT_EQ(moved, 2);
}

// Enough records that the reader keeps their keys in a set, the first of them once more at the end.
std::string manyRecordsThenTheFirstAgain() {
    std::string bytes = "{\"notes\":{";
    for (int i = 0; i <= 40; ++i)
        bytes += "\"n" + std::to_string(i % 40) + "\":{\"fileName\":\"n" + std::to_string(i) +
                 ".txt\",\"createdDay\":\"1\"}" + (i < 40 ? "," : "");
    return bytes + "}}";
}

TEST(DraftFileIndexJson, EncodesExactBytesAndReadsStrictly) {
    DraftFileIndex index;
    index.notes[idB] = {"b/.txt", "20250302", std::nullopt, true};
    index.notes[idA] = {"a.txt", "20250301", "old.txt", std::nullopt};
    const std::string bytes = encodeIndex(index);
    EXPECT_EQ(bytes,
              "{\"notes\":{\"" + idA +
                  "\":{\"createdDay\":\"20250301\",\"fileName\":\"a.txt\",\"previousFileName\":\"old.txt\"},"
                  "\"" +
                  idB + "\":{\"createdDay\":\"20250302\",\"deleted\":true,\"fileName\":\"b\\/.txt\"}}}");
    EXPECT_EQ(decodeIndex(bytes), index);

    const std::string nulls =
        "{\"notes\":{\"x\":{\"fileName\":\"a.txt\",\"createdDay\":\"1\",\"previousFileName\":null,"
        "\"deleted\":null,\"other\":5}}}";
    EXPECT_EQ(decodeIndex(nulls).notes.at("x"), (DraftFileRecord{"a.txt", "1", std::nullopt, std::nullopt}));

    for (const std::string& bad : std::vector<std::string>{
             "",
             "[]",
             "{}",
             "{\"notes\":[]}",
             "{\"notes\":{\"x\":{\"createdDay\":\"1\"}}}",
             "{\"notes\":{\"x\":{\"fileName\":\"a.txt\"}}}",
             "{\"notes\":{\"x\":{\"fileName\":1,\"createdDay\":\"1\"}}}",
             "{\"notes\":{\"x\":{\"fileName\":\"a.txt\",\"createdDay\":\"1\",\"deleted\":\"yes\"}}}",
             "{\"notes\":{\"x\":{\"fileName\":\"a.txt\",\"createdDay\":\"1\",\"previousFileName\":false}}}",
             "{\"notes\":{\"x\":\"a.txt\"}}",
             "{\"notes\":{}} trailing",
             "\xff",
             // One note twice: which record a reader takes would be its own choice. One literal in two
             // pieces, not two cases.
             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
             "{\"notes\":{\"x\":{\"fileName\":\"a.txt\",\"createdDay\":\"1\"},\"x\":{\"fileName\":\"b.txt\","
             "\"createdDay\":\"1\"}}}",
             manyRecordsThenTheFirstAgain(),
         }) {
        EXPECT_EQ(errorOf([&] { decodeIndex(bad); }).category(), decodeCategory()) << bad;
    }
}

class DraftFileIndexFiles : public SyncTest {
protected:
    // An override replaces the base fixture's set-up, so that has to be called explicitly. The
    // folder must exist because availableName reports an error for a missing one instead of
    // treating it as empty.
    void SetUp() override {
        SyncTest::SetUp();
        fs::create_directories(folder);
    }
    // Reads index_ and the folder as they stand at the call, so tests can change either between
    // calls. The id tells whose own names don't count as taken.
    std::string available(const std::string& wanted, const std::string& id) {
        return availableName(wanted, id, index_, folder, *posixFileSystem());
    }
    DraftFileIndex index_;
};

// Current names, previous names, names of deleted notes, foreign files and directories all block a
// name. A ".Cloud_20250301.txt.icloud" placeholder blocks the name inside it, while
// ".Other.icloud" stands for "Other" and leaves "Other.txt" free. The result keeps the wanted
// spelling: "foreign.txt" becomes "foreign_3.txt", because the second is taken too.
TEST_F(DraftFileIndexFiles, AvailableNameAvoidsEveryOtherNameByKey) {
    index_.notes[idB] = {"Note_20250301.txt", "20250301", "Old_20250301.txt", std::nullopt};
    index_.notes[idC] = {"Gone_20250301.txt", "20250301", std::nullopt, true};
    write(folder / "Foreign.txt", "x");
    write(folder / "Foreign_2.txt", "x");
    write(folder / ".Cloud_20250301.txt.icloud", "");
    write(folder / ".Other.icloud", "");
    fs::create_directory(folder / "Folder.txt");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"note_20250301.txt", "note_20250301_2.txt"},
        {"old_20250301.txt", "old_20250301_2.txt"},
        {"GONE_20250301.txt", "GONE_20250301_2.txt"},
        {"foreign.txt", "foreign_3.txt"},
        {"Cloud_20250301.txt", "Cloud_20250301_2.txt"},
        {"Folder.txt", "Folder_2.txt"},
        {"Other.txt", "Other.txt"},
        {"Fresh_20250301.txt", "Fresh_20250301.txt"},
    };
    for (const auto& [wanted, expected] : cases) {
        EXPECT_EQ(available(wanted, idA), expected) << wanted;
    }
}

// Both the current and the previous name are free to the note that holds them, even with files of
// those names on disk. For another note the same name is taken and gets a suffix.
TEST_F(DraftFileIndexFiles, AvailableNameGivesANoteItsOwnNamesBack) {
    index_.notes[idA] = {"Mine_20250301.txt", "20250301", "Leaving_20250301.txt", std::nullopt};
    write(folder / "Mine_20250301.txt", "mine");
    write(folder / "Leaving_20250301.txt", "mine, before the rename");
    EXPECT_EQ(available("mine_20250301.txt", idA), "mine_20250301.txt");
    EXPECT_EQ(available("Leaving_20250301.txt", idA), "Leaving_20250301.txt");
    EXPECT_EQ(available("Mine_20250301.txt", idB), "Mine_20250301_2.txt");

    fs::remove_all(folder);
    EXPECT_EQ(errorOf([&] { available("a.txt", idA); }), std::errc::no_such_file_or_directory);
}

// The plain name and 2, 3 and 5 are taken, so 4 is the lowest free suffix. A note that already
// holds 6 still gets 4, and "_04" isn't read as 4. A note that holds 3 gets it back, since the
// file of that name then counts as its own.
TEST_F(DraftFileIndexFiles, AvailableNameTakesTheLowestFreeSuffixOrTheNotesOwnLowerOne) {
    const std::string idD = "DDDDDDDD-0000-4000-8000-000000000004";
    index_.notes[idB] = {"Day_20250301.txt", "20250301", std::nullopt, std::nullopt};
    index_.notes[idC] = {"Day_20250301_2.txt", "20250301", std::nullopt, std::nullopt};
    index_.notes[idD] = {"Day_20250301_5.txt", "20250301", std::nullopt, std::nullopt};
    write(folder / "day_20250301_3.txt", "a file no record claims");
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "Day_20250301_4.txt"},         {"Day_20250301_4.txt", "Day_20250301_4.txt"},
        {"DAY_20250301_6.txt", "Day_20250301_4.txt"}, {"Day_20250301_04.txt", "Day_20250301_4.txt"},
        {"day_20250301_3.txt", "Day_20250301_3.txt"},
    };
    for (const auto& [own, expected] : cases) {
        // Removes the record of the case before, so that its name can't affect this one.
        index_.notes.erase(idA);
        if (own) {
            index_.notes[idA] = {*own, "20250301", std::nullopt, std::nullopt};
        }
        EXPECT_EQ(available("Day_20250301.txt", idA), expected) << own.value_or("no record");
    }
}

// Finding a name and claiming it are separate steps. After three claims, releasing the second
// makes suffix 2 free. A file added under that name blocks it again, and the answer is 4 because 3
// is still claimed; removing the file brings 2 back.
TEST(TakenNames, ClaimsMoveTheFirstFreeSuffixUpAndWhatIsGivenBackIsFreeAgain) {
    NameKeys keys;
    TakenNames taken(DraftFileIndex{}, {}, keys);
    for (const std::string expected : {"会议_20250301.txt", "会议_20250301_2.txt", "会议_20250301_3.txt"}) {
        const std::string name = taken.available("会议_20250301.txt", nullptr);
        EXPECT_EQ(name, expected);
        taken.claim(name);
    }
    taken.release("会议_20250301_2.txt");
    EXPECT_EQ(taken.available("会议_20250301.txt", nullptr), "会议_20250301_2.txt");
    taken.fileAdded("会议_20250301_2.txt");
    EXPECT_EQ(taken.available("会议_20250301.txt", nullptr), "会议_20250301_4.txt");
    taken.fileRemoved("会议_20250301_2.txt");
    EXPECT_EQ(taken.available("会议_20250301.txt", nullptr), "会议_20250301_2.txt");
}

TEST_F(DraftFileIndexFiles, SavingAnUnchangedIndexLeavesTheFileAlone) {
    FileSystem& files = *posixFileSystem();
    const fs::path url = folder / std::string(indexFileName);
    index_.notes[idA] = {"a.txt", "20250301", std::nullopt, std::nullopt};
    saveIndex(index_, url, files);
    const auto before = identity(url);
    saveIndex(index_, url, files);
    // Comparing identity rather than contents matters here, since a rewrite with the same bytes
    // would pass a check of the contents.
    EXPECT_EQ(identity(url), before);

    index_.notes[idA].deleted = true;
    saveIndex(index_, url, files);
    EXPECT_NE(identity(url), before);
    EXPECT_EQ(readIndex(url, files), index_);
}

// A plain POSIX rename would silently replace the destination and lose its text, so the move must
// fail with file_exists and leave both files as they were.
TEST_F(DraftFileIndexFiles, MovingOntoAnExistingFileFailsAndKeepsBoth) {
    FileSystem& files = *posixFileSystem();
    write(folder / "a.txt", "A");
    write(folder / "b.txt", "B");
    EXPECT_EQ(errorOf([&] { files.moveWithoutReplacing(folder / "a.txt", folder / "b.txt"); }),
              std::errc::file_exists);
    EXPECT_EQ(folderContents(), (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}}));
}

// In bad.txt the byte 0xE9 opens a three-byte UTF-8 sequence that never follows. A link is
// reported as a missing file even though its target exists, and readIndex answers the same link
// with an empty index instead of an error.
TEST_F(DraftFileIndexFiles, ReadTextRefusesBytesThatAreNotUTF8AndLinks) {
    FileSystem& files = *posixFileSystem();
    write(folder / "good.txt", "caf\xc3\xa9");
    write(folder / "bad.txt", "caf\xe9");
    write(root / "private.txt", "secret");
    fs::create_symlink(root / "private.txt", folder / "link.txt");
    EXPECT_EQ(readText(folder / "good.txt", files), "caf\xc3\xa9");
    EXPECT_EQ(errorOf([&] { readText(folder / "bad.txt", files); }), std::errc::illegal_byte_sequence);
    EXPECT_EQ(errorOf([&] { readText(folder / "link.txt", files); }), std::errc::no_such_file_or_directory);
    EXPECT_EQ(readIndex(folder / "link.txt", files), DraftFileIndex{});
}

} // namespace
} // namespace mirl::testing
