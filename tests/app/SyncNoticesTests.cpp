#include "Zenmirl/storage/SyncNotices.hpp"

#include <gtest/gtest.h>

namespace zenmirl {
namespace {

mirl::DraftNote note(std::string id, std::string text, bool deleted) {
    mirl::DraftNote made;
    made.id = std::move(id);
    made.text = std::move(text);
    if (deleted) {
        made.deleted = true;
    }
    return made;
}

// Told on the machine that deleted the note, once a pass brought it back because another machine
// had changed it; never for a note that was there all along, nor for a new one.
TEST(SyncNotices, ANoteDeletedHereThatCameBackIsNamed) {
    mirl::DraftLibrary before;
    before.notes = {note("a", "Plans\nold", true), note("b", "Other", false)};
    mirl::DraftLibrary after;
    after.notes = {note("a", "Plans\nchanged elsewhere", false), note("b", "Other", false),
                   note("c", "New", false)};
    EXPECT_EQ(restoredNoteNotice(before, after),
              "「Plans」在别处改过了，这里的删除没有生效：它已回到标签里，里面是另一处改过的文字。"
              "如果仍不需要，可以再删除一次。");
    after.notes[0].deleted = true;
    EXPECT_EQ(restoredNoteNotice(before, after), "");
}

} // namespace
} // namespace zenmirl
