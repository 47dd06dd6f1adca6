#include "core/SyncConflictIntake.hpp"
#include "core/Uuid.hpp"
#include "tests/core/SyncPassParts.hpp"

namespace mirl::testing {
namespace {

class SyncConflictIntake : public SyncPassPartsTest {
protected:
    sync::ConflictIntake intake() {
        return sync::ConflictIntake(*cloud, folder, indexURL, *records, *view, *notes, makeNote, unavailable);
    }

    std::function<DraftNote(std::string)> makeNote = [](std::string id) { return note(std::move(id), ""); };
    std::vector<UnavailableNote> unavailable;
};

TEST_F(SyncConflictIntake, IndexVersionsThatCannotBeUsedAreNamedAndTheOthersResolvedOnlyWhenAsked) {
    writeIndex({});
    DraftFileIndex theirs;
    theirs.notes[idB] = {"Beta_20250301.txt", "20250301", {}, {}};
    cloud->versions[std::string(indexFileName)] = {
        {"good", encodeIndex(theirs)},
        {"garbled", "{"},
        {"bad", R"({"notes":{"x":{"fileName":"a.txt","createdDay":"1"}}})"}};
    begin();
    sync::ConflictIntake taken = intake();
    taken.takeInIndexVersions();
    EXPECT_EQ(records->records.notes.at(idB), theirs.notes.at(idB));
    ASSERT_EQ(unavailable.size(), 2u);
    // In the drive's order.
    EXPECT_EQ(unavailable[0].fileName, "bad");
    EXPECT_EQ(unavailable[0].reason, "holds a record that is not valid");
    EXPECT_TRUE(unavailable[0].conflictFile);
    EXPECT_EQ(unavailable[1].fileName, "garbled");
    EXPECT_EQ(unavailable[1].reason, "is not a readable copy of the index");
    EXPECT_EQ(cloud->versions[std::string(indexFileName)].size(), 3u) << "nothing resolved before the save";
    taken.resolveIndexVersions();
    EXPECT_EQ(cloud->versions[std::string(indexFileName)].size(), 2u);
    EXPECT_TRUE(taken.metAny());
}

// Machines that meet the same version make the same note, and a version taken in before is only
// resolved.
TEST_F(SyncConflictIntake, ANoteVersionBecomesANoteNamedAfterItOnce) {
    library.notes = {note(idA, "Alpha")};
    cloud->versions["Alpha_20250301.txt"] = {{"v1", "Alpha elsewhere"}, {"v2", "Alpha"}, {"v3", "\xff"}};
    begin();
    sync::ConflictIntake taken = intake();
    EXPECT_TRUE(taken.takeInNoteVersions(0, "Alpha_20250301.txt", std::nullopt))
        << "the note keeps its name for now";
    ASSERT_EQ(library.notes.size(), 2u) << "a version equal to the note makes no note";
    EXPECT_EQ(library.notes[1].id, nameBasedUUID(idA + ":v1"));
    EXPECT_EQ(library.notes[1].text, "Alpha elsewhere");
    EXPECT_EQ(library.importedVersions, (std::vector<std::string>{idA + ":v1", idA + ":v2"}));
    ASSERT_EQ(unavailable.size(), 1u);
    EXPECT_EQ(unavailable[0].reason, "is not UTF-8 text");
    EXPECT_TRUE(changed);

    cloud->versions["Alpha_20250301.txt"].erase("v3");
    begin();
    sync::ConflictIntake again = intake();
    EXPECT_FALSE(again.takeInNoteVersions(0, "Alpha_20250301.txt", std::nullopt));
    EXPECT_EQ(library.notes.size(), 2u);
    EXPECT_TRUE(cloud->versions["Alpha_20250301.txt"].empty()) << "resolved, as the library holds them";
}

// A version merges into the note only from a base that both grew from, and only when the text the
// file held can be set aside; a note that still holds the base, a version that is the base, a
// base not known, or edits that meet keep the version in a note of its own. A version that any
// note (not a deleted one) holds already makes no note.
TEST_F(SyncConflictIntake, AVersionMergesOnlyFromABaseBothGrewFrom) {
    const std::string base = "Plan\none\ntwo\nthree\nfour\n";
    const std::string mine = "Plan\none, mine\ntwo\nthree\nfour\n";
    const std::string theirs = "Plan\none\ntwo\nthree\nfour, theirs\n";
    const std::string both = "Plan\none, mine\ntwo\nthree\nfour, theirs\n";
    struct Case {
        const char* what;
        std::optional<std::string> base;
        std::string note;
        std::string version;
        bool keepsAside;
        // The note's text afterwards, and the copy made, if any.
        std::string text;
        std::optional<std::string> copy;
    } cases[] = {
        {"different lines", base, mine, theirs, true, both, std::nullopt},
        {"the version's edits are in the note already", base, both, theirs, true, both, std::nullopt},
        {"no place for the file's text", base, mine, theirs, false, mine, theirs},
        {"the same line", base, mine, "Plan\none, theirs\ntwo\nthree\nfour\n", true, mine,
         "Plan\none, theirs\ntwo\nthree\nfour\n"},
        {"no base", std::nullopt, mine, theirs, true, mine, theirs},
        {"the note holds the base", base, base, theirs, true, base, theirs},
        {"the version is the base", base, mine, base, true, mine, base},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        library = {};
        library.notes = {note(idA, test.note)};
        library.notes[0].syncedText = test.note;
        cloud->versions = {{"Plan_20250301.txt", {{"v", test.version}}}};
        cloud->keepsAside = test.keepsAside;
        cloud->setAsideTexts.clear();
        begin();
        sync::ConflictIntake taken = intake();
        taken.takeInNoteVersions(0, "Plan_20250301.txt", test.base);
        EXPECT_EQ(library.notes[0].text, test.text);
        ASSERT_EQ(library.notes.size(), test.copy ? 2u : 1u);
        if (test.copy) {
            EXPECT_EQ(library.notes[1].text, *test.copy);
        }
        const bool merged = test.text != test.note;
        EXPECT_EQ(cloud->setAsideTexts.size(), merged ? 1u : 0u);
        if (merged) {
            EXPECT_EQ(cloud->setAsideTexts[0].first, "Plan_20250301.txt");
            EXPECT_EQ(cloud->setAsideTexts[0].second, test.note);
        }
        EXPECT_EQ(library.importedVersions, (std::vector<std::string>{idA + ":v"}));
    }

    for (bool deleted : {false, true}) {
        library = {};
        library.notes = {note(idA, mine), note(idB, theirs)};
        library.notes[1].deleted = deleted ? std::optional(true) : std::nullopt;
        cloud->versions = {{"Plan_20250301.txt", {{"v", theirs}}}};
        begin();
        sync::ConflictIntake taken = intake();
        taken.takeInNoteVersions(0, "Plan_20250301.txt", std::nullopt);
        EXPECT_EQ(library.notes.size(), deleted ? 3u : 2u)
            << (deleted ? "a deleted note's text" : "a note's text");
    }
}

} // namespace
} // namespace mirl::testing
