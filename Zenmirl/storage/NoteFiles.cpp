// The user's actions on a note's file in the sync folder: show it in the file manager, and move it to
// the trash after asking. Which file belongs to a note is read from the store on the storage queue,
// and so is whether it is there: both touch the disk's state.
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "core/DraftStore.hpp"

#include <exception>

namespace zenmirl {

namespace {

using mirl::DraftNote;
using mirl::DraftStore;

const std::string notWrittenNotice = "文件尚未写入同步目录，请稍后重试或检查同步文件夹。";
const std::string unavailableNotice = "原文件暂不可用，请检查同步目录或等待云端下载。";
const std::string trashFailedNotice = "未完成删除：文件可能已变化或同步目录不可用。请重新确认文档后再试。";

const DraftNote* liveNote(const DraftStore& store, const std::string& id) {
    for (const auto& note : store.library().notes)
        if (note.id == id && !note.deleted.value_or(false))
            return &note;
    return nullptr;
}

} // namespace

// Where no file manager answers (none installed, no session bus), the user learns that and where the
// file is, instead of a click that does nothing.
void NoteStorage::revealFailed(const std::filesystem::path& path) {
    platform::AlertConfiguration alert;
    alert.message = "无法在文件管理器中显示";
    alert.informativeText = "没有文件管理器响应。它的位置是：\n" + path.string();
    alert.buttons = {"好"};
    presenter_.setMenuOpen(true);
    platform_.dialogs().runAlert(
        alert, presenter_.sheetParent(),
        weakly([](NoteStorage& self, std::optional<std::size_t>) { self.presenter_.setMenuOpen(false); }));
}

void NoteStorage::revealDocument(const std::string& id) {
    if (app_.smoke || !ready_ || readFailed_)
        return;
    auto reveal =
        weakly([](NoteStorage& self, const std::optional<std::filesystem::path>& file, bool exists) {
            if (!file)
                self.page_.notice(notWrittenNotice);
            else if (!exists)
                self.page_.notice(unavailableNotice);
            else if (!self.platform_.workspace().selectInFileManager(*file))
                self.revealFailed(*file);
        });
    storageQueue_->async([store = store_, files = app_.files, id, main = &platform_.mainQueue(), reveal] {
        auto file = store->noteFile(id);
        // A link in the sync folder is never followed, so it counts as no file.
        bool exists = file && entryExists(*files, *file, mirl::LinkRule::skip);
        main->async([reveal, file, exists] { reveal(file, exists); });
    });
}

void NoteStorage::revealFolder() {
    if (!platform_.workspace().openInFileManager(syncFolder()))
        revealFailed(syncFolder());
}

// The file itself is selected, so that the user sees which of the folder's files it is.
void NoteStorage::revealRecovery() {
    if (!platform_.workspace().selectInFileManager(recoveryFile()))
        revealFailed(recoveryFile());
}

void NoteStorage::confirmTrash(const std::string& id) {
    if (app_.smoke || !ready_ || readFailed_)
        return;
    auto ask = weakly(
        [id](NoteStorage& self, const DraftNote& note, const std::optional<std::filesystem::path>& folder) {
            platform::AlertConfiguration alert;
            alert.message = "删除这份文档？";
            // The sync folder by its own name: whatever syncs it (Syncthing, Nextcloud…) carries the
            // deletion.
            std::string folderText = folder ? folder->string() : "同步文件夹";
            std::string folderName = folder ? "“" + folder->filename().string() + "”" : "";
            alert.informativeText = note.fileName.value_or(note.suggestedFileName()) + "\n" + folderText +
                                    "\n\n" + "同步文件将移到回收站，并从Zenmirl中移除。此删除会随同步文件夹" +
                                    folderName + "同步；本机恢复副本保留。";
            alert.buttons = {"取消", "删除文档"};
            self.presenter_.setMenuOpen(true);
            self.platform_.dialogs().runAlert(
                alert, self.presenter_.sheetParent(),
                self.weakly([id, note](NoteStorage& answered, std::optional<std::size_t> button) {
                    answered.presenter_.setMenuOpen(false);
                    if (button == std::size_t{1})
                        answered.trash(id, note.generation, note.fileName);
                }));
        });
    storageQueue_->async([store = store_, id, main = &platform_.mainQueue(), ask] {
        const DraftNote* note = liveNote(*store, id);
        if (!note)
            return;
        main->async([ask, note = *note, folder = store->folder] { ask(note, folder); });
    });
}

// Moves the note to the trash if it still has this generation and file name, then reloads the page.
void NoteStorage::trash(const std::string& id, std::int64_t generation,
                        const std::optional<std::string>& expectedName) {
    auto done = weakly([](NoteStorage& self, const std::optional<std::string>& json) {
        if (json)
            self.page_.load(*json);
        else
            self.page_.notice(trashFailedNotice);
    });
    auto* workspace = &platform_.workspace();
    storageQueue_->async([=, store = store_, main = &platform_.mainQueue()] {
        std::optional<std::string> json;
        try {
            store->trash(id, generation, expectedName,
                         [workspace](const std::filesystem::path& file) { workspace->moveToTrash(file); });
            json = store->json();
        } catch (const std::exception&) {
            json.reset();
        }
        main->async([done, json] { done(json); });
    });
}

} // namespace zenmirl
