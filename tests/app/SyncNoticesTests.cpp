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

// A file the folder's file system refuses to create is not said to be unreadable.
TEST(SyncNotices, ANameTheFileSystemRefusesIsSaidSo) {
    mirl::SyncResult result;
    result.unavailableNotes.push_back({"a", "未命名_20250301.txt", "cannot be created here", false, true});
    const std::string notice = syncResultNotice(result, "/media/stick/Notes");
    EXPECT_NE(notice.find("「未命名_20250301.txt」"), std::string::npos) << notice;
    EXPECT_NE(notice.find("文件系统不接受文件名"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("无法作为文本读取"), std::string::npos) << notice;
}

} // namespace
} // namespace zenmirl
