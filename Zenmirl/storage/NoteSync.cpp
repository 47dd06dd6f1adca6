// The sync folder: a pass every two seconds that does the slow folder work on a detached copy on the
// cloud queue and merges the result back into the live store, and choosing another folder.
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "Zenmirl/storage/PageChanges.hpp"
#include "Zenmirl/storage/SyncNotices.hpp"
#include "core/DraftStore.hpp"

#include <exception>

namespace zenmirl {

namespace {

constexpr double syncInterval = 2;

} // namespace

// What one pass carries from stage to stage. The queues are held weakly: a task that kept its own
// queue alive would never let it go.
struct NoteStorage::Pass {
    std::weak_ptr<NoteStorage> owner;
    platform::MainQueue* main;
    std::weak_ptr<platform::SerialQueue> cloud;
    std::shared_ptr<mirl::DraftStore> live;
    std::shared_ptr<mirl::DraftStore> copy;
    mirl::DraftLibrary baseline;
    bool changed = false;
    // The folder work threw; what it did before that is merged all the same.
    bool failed = false;
    // The pass's notice, empty when there is nothing to say.
    std::string notice;
    // What the merge changed of what the page shows, when it changed anything, and then the whole
    // merged library for a page that becomes ready later.
    std::optional<std::string> pageChanges;
    std::optional<std::string> library;
    // A copy of the active note that the pass made, named for the user.
    std::string copyNotice;
};

void NoteStorage::startSyncTimer() {
    syncTimer_ = platform_.mainQueue().repeating(syncInterval, platform::RunLoopMode::defaultMode,
                                                 weakly([](NoteStorage& self) { self.sync(); }));
}

void NoteStorage::sync() {
    if (!ready_ || syncPending_ || app_.smoke)
        return;
    syncPending_ = true;
    auto run = std::make_shared<Pass>();
    run->owner = weak_from_this();
    run->main = &platform_.mainQueue();
    run->cloud = cloudQueue_;
    run->live = store_;
    storageQueue_->async([run] { snapshot(run); });
}

// On the storage queue: a detached copy of the live store, and the library it started from.
void NoteStorage::snapshot(const std::shared_ptr<Pass>& run) {
    run->copy = std::make_shared<mirl::DraftStore>(run->live->snapshot());
    run->baseline = run->live->library();
    if (auto cloud = run->cloud.lock())
        cloud->async([run] { pass(run); });
}

// On the cloud queue: the folder work, on the copy only.
void NoteStorage::pass(const std::shared_ptr<Pass>& run) {
    const auto folder = run->copy->folder.value_or(std::filesystem::path());
    try {
        const mirl::SyncResult result = run->copy->sync();
        run->changed = result.changed;
        run->notice = syncResultNotice(result, folder);
    } catch (const std::exception& error) {
        // The files the pass wrote before it failed stay written: the live store must learn them, or
        // the next pass takes its own writes for edits made elsewhere.
        run->failed = true;
        run->changed = run->copy->library() != run->baseline;
        run->notice = syncFailureNotice(error, folder);
    }
    run->main->async([run] {
        if (auto self = run->owner.lock())
            self->passed(run);
    });
}

// On the main thread: news wait for the write in flight, if any, and go out with the keystrokes
// typed meanwhile, so that a pass adds no write of its own while the user types.
void NoteStorage::passed(const std::shared_ptr<Pass>& run) {
    if (!run->changed) {
        report(*run, false);
        return;
    }
    waitingNews_ = run;
    if (!changeWriteInFlight_)
        writeWaitingChanges();
}

void NoteStorage::storeWithNews(mirl::DraftStore& live, std::vector<mirl::DraftStore::NoteChange> typed,
                                Pass& run) {
    using Write = mirl::DraftStore::Write;
    // The page typed these before it could know of the news: the merge must see them as edits made
    // here, or it would take a file's text over a keystroke that is only waiting to be written.
    const bool typedAny = !typed.empty();
    live.update(std::move(typed), Write::later);
    // A folder chosen during the pass makes its result stale: it is dropped, and with it the page
    // refresh, since the live library did not change.
    if (live.folder == run.copy->folder) {
        const PageChanges shown(live.library(), run.copy->library());
        live.merge(run.copy->library(), run.baseline, Write::later);
        // Merged in memory even when it cannot be stored: the page must show it, or its next
        // keystroke writes over what the merge took in.
        run.pageChanges = shown.after(live.library());
        if (run.pageChanges)
            run.library = live.json();
        run.copyNotice = activeCopyNotice(run.baseline, live.library());
        if (run.copyNotice.empty())
            run.copyNotice = missingNoteNotice(run.baseline, live.library());
        if (run.copyNotice.empty())
            run.copyNotice = restoredNoteNotice(run.baseline, live.library());
    } else if (!typedAny) {
        return;
    }
    live.persist();
}

// On the main thread: the page gets the merged library and the pass's notice.
void NoteStorage::report(const Pass& run, bool saveFailed) {
    syncPending_ = false;
    // A ready page hears only what changed of what it shows; a page that becomes ready later (still
    // loading, or reloading after its process died) must not start from the library as it was
    // before the pass. A pass that changed nothing the page shows leaves both alone.
    if (run.pageChanges && page_.isReady()) {
        page_.loadChanged(*run.pageChanges);
        page_.setInitialLibrary(*run.library);
    } else if (run.pageChanges) {
        page_.load(*run.library);
    }
    if (!run.notice.empty()) {
        syncErrorShown_ = true;
        page_.notice(run.notice);
    } else if (syncErrorShown_) {
        page_.notice("");
        syncErrorShown_ = false;
    }
    // The user types on into the copy, so it must say that two versions exist.
    if (!run.copyNotice.empty() && run.notice.empty())
        page_.notice(run.copyNotice);
    if (saveFailed)
        reportSaveFailure();
}

void NoteStorage::chooseFolder() {
    platform::FolderChooserConfiguration chooser;
    chooser.message = "选择纯文本同步文件夹；本机恢复副本会继续保留。";
    chooser.prompt = "使用此文件夹";
    chooser.canCreateDirectories = true;
    presenter_.setMenuOpen(true);
    platform_.dialogs().chooseFolder(
        chooser, presenter_.sheetParent(),
        weakly([](NoteStorage& self, const std::optional<std::filesystem::path>& folder) {
            self.presenter_.setMenuOpen(false);
            if (!folder)
                return;
            self.app_.remember("syncFolder", folder->string());
            self.change([folder = *folder](mirl::DraftStore& live) { live.folder = folder; }, false);
            self.sync();
        }));
}

} // namespace zenmirl
