// The sync folder: a pass every two seconds that does the slow folder work on a detached copy on the
// cloud queue and merges the result back into the live store, and the user's file actions.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "Zenmirl/SettingValues.hpp"
#include "Zenmirl/SyncNotices.hpp"
#include "core/DraftStore.hpp"

#include <exception>

namespace zenmirl {

namespace {

using mirl::DraftNote;
using mirl::DraftStore;

const std::string notWrittenNotice = "文件尚未写入同步目录，请稍后重试或检查同步文件夹。";
const std::string unavailableNotice = "原文件暂不可用，请检查同步目录或等待云端下载。";
const std::string trashFailedNotice = "未完成删除：文件可能已变化或同步目录不可用。请重新确认文档后再试。";

// Where no file manager answers (none installed, no session bus), the user learns that and where
// the file is, instead of a click that does nothing.
void revealFailed(AppDelegate& self, const std::filesystem::path& path) {
    platform::AlertConfiguration alert;
    alert.message = "无法在文件管理器中显示";
    alert.informativeText = "没有文件管理器响应。它的位置是：\n" + path.string();
    alert.buttons = {"好"};
    self.menuOpen = true;
    self.platform.dialogs().runAlert(
        alert, self.panel ? self.panel->native() : nullptr,
        self.weakly([](AppDelegate& app, std::optional<std::size_t>) { app.menuOpen = false; }));
}
constexpr double syncInterval = 2;

const DraftNote* liveNote(const DraftStore& store, const std::string& id) {
    for (const auto& note : store.library().notes)
        if (note.id == id && !note.deleted.value_or(false))
            return &note;
    return nullptr;
}

// The note's file in the sync folder, only for a plain file name: one path component, not "." or
// "..", no backslash. The index that carries the name lies in the sync folder and may be edited by
// anyone, so nothing else may lead outside the folder.
std::optional<std::filesystem::path> documentFile(const DraftStore& store, const std::string& id) {
    const DraftNote* note = liveNote(store, id);
    if (!note || !store.folder || !note->fileName)
        return std::nullopt;
    const std::string& name = *note->fileName;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return std::nullopt;
    return *store.folder / name;
}

// A file that is there and is no symbolic link (a link in the sync folder is never followed).
bool regularFileExists(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    return !error && std::filesystem::is_regular_file(status);
}

} // namespace

void AppDelegate::startSyncTimer() {
    syncTimer = platform.mainQueue().repeating(syncInterval, platform::RunLoopMode::defaultMode,
                                               weakly([](AppDelegate& self) { self.syncStorage(); }));
}

void AppDelegate::syncStorage() {
    if (!storageReady || syncPending || smoke)
        return;
    syncPending = true;

    auto failed = weakly([](AppDelegate& self, const std::string& text) {
        self.syncPending = false;
        self.syncErrorShown = true;
        self.notice(text);
    });
    auto reload = weakly([](AppDelegate& self, const std::optional<std::string>& json) {
        if (json) {
            // A page that becomes ready later must not start from the library as it was before the pass.
            self.initialLibrary = *json;
            self.js("window.zenMirl.load(" + *json + ")");
        }
    });
    auto finished =
        weakly([reload](AppDelegate& self, const std::optional<std::string>& json, const std::string& text) {
            self.syncPending = false;
            reload(json);
            if (!text.empty()) {
                self.syncErrorShown = true;
                self.notice(text);
            } else if (self.syncErrorShown) {
                self.notice("");
                self.syncErrorShown = false;
            }
        });
    auto failure = weakly([](AppDelegate& self) { self.storageFailure(); });
    auto notify = weakly([](AppDelegate& self, const std::string& text) { self.notice(text); });
    auto* main = &platform.mainQueue();
    // Held weakly: a task that kept its own queue alive would never let it go.
    std::weak_ptr<platform::SerialQueue> storage = storageQueue;
    std::weak_ptr<platform::SerialQueue> cloud = cloudQueue;

    storageQueue->async([=, store = store] {
        auto snapshot = std::make_shared<DraftStore>(store->snapshot());
        auto baseline = std::make_shared<mirl::DraftLibrary>(store->library());
        auto cloudNow = cloud.lock();
        if (!cloudNow)
            return;
        cloudNow->async([=] {
            bool changed = false;
            bool passFailed = false;
            std::string text;
            const auto folder = snapshot->folder.value_or(std::filesystem::path());
            try {
                const mirl::SyncResult result = snapshot->sync();
                changed = result.changed;
                text = syncResultNotice(result, folder);
            } catch (const std::exception& error) {
                // The files the pass wrote before it failed stay written: the live store must learn
                // them, or the next pass takes its own writes for edits made elsewhere.
                passFailed = true;
                changed = snapshot->library() != *baseline;
                text = syncFailureNotice(error, folder);
            }
            auto storageNow = storage.lock();
            if (!storageNow)
                return;
            storageNow->async([=] {
                // A folder chosen during the pass makes its result stale: it is dropped, and with it
                // the page refresh, since the live library did not change.
                bool merged = changed && store->folder == snapshot->folder;
                bool saveFailed = false;
                std::optional<std::string> json;
                std::string copyNotice;
                if (merged) {
                    try {
                        store->merge(snapshot->library(), *baseline);
                    } catch (const std::exception&) {
                        saveFailed = true;
                    }
                    // Merged in memory even when it could not be stored: the page must show it, or
                    // its next keystroke writes over what the merge took in.
                    json = store->json();
                    copyNotice = activeCopyNotice(*baseline, store->library());
                    if (copyNotice.empty())
                        copyNotice = missingNoteNotice(*baseline, store->library());
                }
                main->async([=] {
                    if (passFailed) {
                        reload(json);
                        failed(text);
                    } else {
                        finished(json, text);
                    }
                    // The user types on into the copy, so it must say that two versions exist.
                    if (!copyNotice.empty() && text.empty())
                        notify(copyNotice);
                    if (saveFailed)
                        failure();
                });
            });
        });
    });
}

void AppDelegate::chooseFolder() {
    platform::FolderChooserConfiguration chooser;
    chooser.message = "选择纯文本同步文件夹；本机恢复副本会继续保留。";
    chooser.prompt = "使用此文件夹";
    chooser.canCreateDirectories = true;
    menuOpen = true;
    platform.dialogs().chooseFolder(
        chooser, panel ? panel->native() : nullptr,
        weakly([](AppDelegate& self, const std::optional<std::filesystem::path>& folder) {
            self.menuOpen = false;
            if (!folder)
                return;
            if (!self.smoke)
                self.platform.defaults().set("syncFolder", folder->string());
            self.changeStorage([folder = *folder](DraftStore& live) { live.folder = folder; }, false);
            self.syncStorage();
        }));
}

void AppDelegate::revealDocument(const std::string& id) {
    if (smoke || !storageReady || draftReadFailed)
        return;
    auto reveal =
        weakly([](AppDelegate& self, const std::optional<std::filesystem::path>& file, bool exists) {
            if (!file)
                self.notice(notWrittenNotice);
            else if (!exists)
                self.notice(unavailableNotice);
            else if (!self.platform.workspace().selectInFileManager(*file))
                revealFailed(self, *file);
        });
    // The look-up and the existence check both touch the disk's state, so both stay off the main thread.
    storageQueue->async([store = store, id, main = &platform.mainQueue(), reveal] {
        auto file = documentFile(*store, id);
        bool exists = file && regularFileExists(*file);
        main->async([reveal, file, exists] { reveal(file, exists); });
    });
}

void AppDelegate::revealFolder() {
    if (!platform.workspace().openInFileManager(syncFolderPath()))
        revealFailed(*this, syncFolderPath());
}

// The file itself is selected, so that the user sees which of the folder's files it is.
void AppDelegate::revealRecovery() {
    if (!platform.workspace().selectInFileManager(recoveryURL()))
        revealFailed(*this, recoveryURL());
}

void AppDelegate::confirmTrashDocument(const std::string& id) {
    if (smoke || !storageReady || draftReadFailed)
        return;
    auto ask = weakly(
        [id](AppDelegate& self, const DraftNote& note, const std::optional<std::filesystem::path>& folder) {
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
            self.menuOpen = true;
            self.platform.dialogs().runAlert(
                alert, self.panel ? self.panel->native() : nullptr,
                self.weakly([id, note](AppDelegate& self, std::optional<std::size_t> button) {
                    self.menuOpen = false;
                    if (button == std::size_t{1})
                        self.trashDocument(id, note.generation, note.fileName);
                }));
        });
    storageQueue->async([store = store, id, main = &platform.mainQueue(), ask] {
        const DraftNote* note = liveNote(*store, id);
        if (!note)
            return;
        main->async([ask, note = *note, folder = store->folder] { ask(note, folder); });
    });
}

void AppDelegate::trashDocument(const std::string& id, std::int64_t generation,
                                const std::optional<std::string>& expectedName) {
    auto done = weakly([](AppDelegate& self, const std::optional<std::string>& json) {
        if (json)
            self.js("window.zenMirl.load(" + *json + ")");
        else
            self.notice(trashFailedNotice);
    });
    auto* workspace = &platform.workspace();
    storageQueue->async([=, store = store, main = &platform.mainQueue()] {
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
