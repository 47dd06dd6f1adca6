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
    EXPECT_TRUE(taken.takeInNoteVersions(0, "Alpha_20250301.txt")) << "the note keeps its name for now";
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
    EXPECT_FALSE(again.takeInNoteVersions(0, "Alpha_20250301.txt"));
    EXPECT_EQ(library.notes.size(), 2u);
    EXPECT_TRUE(cloud->versions["Alpha_20250301.txt"].empty()) << "resolved, as the library holds them";
}

} // namespace
} // namespace mirl::testing
