#include "core/IndexMerge.hpp"
#include "tests/core/SyncPassParts.hpp"

namespace mirl::testing {
namespace {

class IndexMerge : public SyncPassPartsTest {};

TEST_F(IndexMerge, AVersionGivesTheRecordsOfNotesTheIndexLacksWhoseNamesAreFree) {
    DraftFileIndex ours;
    ours.notes[idA] = {"Alpha_20250301.txt", "20250301", {}, {}};
    writeIndex(ours);
    begin();
    DraftFileIndex theirs;
    theirs.notes[idB] = {"Beta_20250301.txt", "20250301", {}, {}};
    theirs.notes[idC] = {"alpha_20250301.txt", "20250301", {}, {}};
    sync::mergeIndexVersion(*records, view->taken(), view->keys(), theirs);
    EXPECT_EQ(records->records.notes.at(idB), theirs.notes.at(idB));
    EXPECT_FALSE(records->records.notes.contains(idC)) << "its name is taken";
    EXPECT_FALSE(records->saved());
    EXPECT_TRUE(view->taken().recordUses(view->key("beta_20250301.txt")));
}

} // namespace
} // namespace mirl::testing
