// The live store on this machine: loading it without blocking the main thread, running every change on
// the serial storage queue, answering the page, and turning every local failure into a notice.
#include "Zenmirl/storage/NoteStorage.hpp"

#include "Zenmirl/common/SettingValues.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "core/ConflictFileDrive.hpp"
#include "core/DraftStore.hpp"
#include "core/StoreError.hpp"

#include <exception>
#include <utility>

namespace zenmirl {

namespace {

// The page itself shows the file's path and what to do, so the notice names no menu: there is no
// menu bar here, and a pointer to one that cannot be seen is a dead end.
const std::string loadFailedNotice = "无法读取恢复副本，已暂停保存。纸上写明了它的位置和处理办法。";
const std::string saveFailedNotice = "本机保存失败，请保留窗口并复制文字。检查存储空间和文件权限。";
const std::string cameBackNotice =
    "这份文档已在别处删除，或它的文件已不在同步文件夹中。刚才输入的文字已保存，文档作为本机文档回到标签中，"
    "下次同步会重新写入同步文件夹。";
const std::string notLoadedNotice = "文档还在读取中，刚才的输入没有保存。请稍候再输入。";

// Typing paused this long lets the journal be folded into the recovery file.
constexpr double compactionPause = 2;

// Whether a change goes to a note that a pass found deleted or without its file after the page
// last heard of it: the store brings such a note back as a local note (or a new one), which the
// page, having closed its tab, must be shown.
bool bringsNoteBack(const mirl::DraftStore& store, const std::vector<mirl::DraftStore::NoteChange>& changes) {
    for (const auto& change : changes)
        for (const auto& note : store.library().notes)
            if (note.id == change.id && (note.deleted.value_or(false) || note.fileMissing.value_or(false)))
                return true;
    return false;
}

// The library's JSON for the page; when it cannot be had, nothing, and `stored` becomes false.
std::optional<std::string> libraryOf(const mirl::DraftStore& store, bool& stored) {
    try {
        return store.json();
    } catch (const std::exception&) {
        stored = false;
        return std::nullopt;
    }
}

std::map<std::string, std::int64_t> generationsOf(const std::vector<mirl::DraftStore::NoteChange>& changes) {
    std::map<std::string, std::int64_t> generations;
    for (const auto& change : changes)
        generations.insert_or_assign(change.id, change.generation);
    return generations;
}

std::filesystem::path legacyDraftFile(platform::Platform& platform) {
    auto folders = platform.paths().applicationSupportFolders();
    if (folders.empty())
        platform.application().fatal("No Application Support folder for this user.");
    return folders.front() / "Zenmirl" / "draft.txt";
}

} // namespace

NoteStorage::NoteStorage(AppContext& app, EditorPage& page, PanelPresenter& presenter)
    : app_(app), platform_(app.platform), page_(page), presenter_(presenter),
      draftFile_(legacyDraftFile(app.platform)),
      storageQueue_(platform_.makeSerialQueue("local.zenmirl.storage", platform::QualityOfService::utility)),
      cloudQueue_(platform_.makeSerialQueue("local.zenmirl.cloud", platform::QualityOfService::utility)) {}

NoteStorage::~NoteStorage() = default;

std::filesystem::path NoteStorage::recoveryFile() const {
    return draftFile_.parent_path() / "library.json";
}

std::filesystem::path NoteStorage::syncFolder() const {
    if (auto stored = settings::syncFolder(platform_.defaults().object("syncFolder")))
        return *stored;
    return platform_.paths().defaultSyncFolder();
}

void NoteStorage::prepare() {
    bool launched = settings::boolean(platform_.defaults().object("hasLaunched")).value_or(false);
    // A sync engine's conflict file goes to the trash once its text is a note of its own here,
    // so that the engine removes it on the other machines too.
    mirl::DraftStoreEnvironment environment;
    environment.files = app_.files;
    environment.cloud = std::make_shared<mirl::ConflictFileDrive>(
        environment.files, [workspace = &platform_.workspace()](const std::filesystem::path& file) {
            workspace->moveToTrash(file);
        });
    // Settings that could not be read may have named another sync folder: mirroring every note into
    // the default one instead would be a guess, so nothing syncs until a folder is chosen.
    std::optional<std::filesystem::path> folder = syncFolder();
    if (platform_.defaults().unreadableFileKeptAt() && !platform_.defaults().object("syncFolder"))
        folder.reset();
    store_ = std::make_shared<mirl::DraftStore>(recoveryFile(), folder, environment);

    auto done = weakly([](NoteStorage& self, const std::string& json, bool fresh,
                          const std::optional<std::filesystem::path>& aside) {
        self.freshUser_ = fresh;
        self.ready_ = true;
        self.journalKeptAside_ = aside;
        self.page_.load(json);
        // A page that becomes ready later hears it at its handshake.
        if (aside)
            self.page_.notice(journalKeptAsideNotice(*aside));
        if (self.loaded)
            self.loaded();
        self.startSyncTimer();
        self.sync();
    });
    auto failed = weakly([](NoteStorage& self, const std::optional<std::string>& holder) {
        self.readFailed_ = true;
        if (holder) {
            self.page_.notice("恢复副本正由另一个程序使用（" + *holder +
                              "），本窗口不会保存。请先关闭它，再重新打开 Zenmirl。");
        } else {
            self.page_.libraryUnreadable(self.recoveryFile().string());
            self.page_.notice(loadFailedNotice);
        }
        if (self.loadFailed)
            self.loadFailed();
    });
    storageQueue_->async([store = store_, files = app_.files, legacy = draftFile_, launched,
                          main = &platform_.mainQueue(), done, failed] {
        try {
            // Asked before the load, which may write the recovery file.
            bool fresh = !launched && !entryExists(*files, store->recoveryURL(), mirl::LinkRule::follow) &&
                         !entryExists(*files, legacy, mirl::LinkRule::follow);
            store->load(legacy);
            main->async([done, json = store->json(), fresh, aside = store->journalKeptAside()] {
                done(json, fresh, aside);
            });
        } catch (const std::system_error& error) {
            std::optional<std::string> holder;
            if (error.code() == mirl::StoreError::locked)
                holder = mirl::lockHolder(error);
            main->async([failed, holder] { failed(holder); });
        } catch (const std::exception&) {
            main->async([failed] { failed(std::nullopt); });
        }
    });
}

std::string NoteStorage::journalKeptAsideNotice(const std::filesystem::path& aside) {
    return "本机的修改日志有一处损坏，其后的修改无法读取。其余文字已恢复；日志已原样保留在「" +
           aside.string() + "」。";
}

void NoteStorage::update(const std::string& id, std::string text, std::int64_t generation,
                         std::optional<std::vector<mirl::DraftFold>> folds) {
    if (refusedBeforeLoading() || app_.smoke || readFailed_ || !ready_)
        return;
    waitingChanges_.insert_or_assign(id, WaitingChange{std::move(text), generation, std::move(folds)});
    if (!changeWriteInFlight_)
        writeWaitingChanges();
}

// Empties the slots into changes as the store takes them.
std::vector<mirl::DraftStore::NoteChange> NoteStorage::takeWaiting() {
    std::vector<mirl::DraftStore::NoteChange> changes;
    for (auto& [id, change] : waitingChanges_)
        changes.push_back({id, std::move(change.text), change.generation, std::move(change.folds)});
    waitingChanges_.clear();
    return changes;
}

// saved(true) says that every change so far is stored, so it waits until no typed change is still
// on its way.
void NoteStorage::answerStored() {
    if (typedChangeTasks_ > 0 || !waitingChanges_.empty())
        return;
    page_.saved(true, std::exchange(heldGenerations_, {}));
    // The failure it told of no longer holds once a change is stored again.
    if (saveErrorShown_) {
        page_.notice("");
        saveErrorShown_ = false;
    }
}

void NoteStorage::writeWaitingChanges() {
    changeWriteInFlight_ = true;
    auto typed = takeWaiting();
    const bool holdsTyped = !typed.empty();
    typedChangeTasks_ += holdsTyped;
    std::shared_ptr<Pass> news = std::move(waitingNews_);
    auto answer = weakly([holdsTyped, news, generations = generationsOf(typed)](
                             NoteStorage& self, bool written, const std::optional<std::string>& library) {
        self.changeWriteInFlight_ = false;
        self.typedChangeTasks_ -= holdsTyped;
        self.held(generations);
        // The pass first: a failure of the typed changes then has the last word on the page.
        if (news)
            self.report(*news, !written && !holdsTyped);
        if (holdsTyped) {
            if (written)
                self.answerStored();
            else
                self.reportSaveFailure();
            self.showNotesBack(library);
        }
        if (!self.waitingChanges_.empty() || self.waitingNews_)
            self.writeWaitingChanges();
        self.compactWhenPaused();
    });
    storageQueue_->async(
        [store = store_, typed = std::move(typed), news, main = &platform_.mainQueue(), answer]() mutable {
            const bool back = bringsNoteBack(*store, typed);
            bool written = storeWaiting(*store, std::move(typed), news.get());
            std::optional<std::string> library;
            if (back)
                library = libraryOf(*store, written);
            main->async([answer, written, library] { answer(written, library); });
        });
}

bool NoteStorage::storeWaiting(mirl::DraftStore& store, std::vector<mirl::DraftStore::NoteChange> typed,
                               Pass* news) {
    try {
        if (news)
            storeWithNews(store, std::move(typed), *news);
        else
            store.update(std::move(typed));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The store holds these generations of the notes' texts, in memory at least.
void NoteStorage::held(const std::map<std::string, std::int64_t>& generations) {
    for (const auto& [id, generation] : generations)
        heldGenerations_.insert_or_assign(id, generation);
}

// Changes brought notes back that the page no longer shows: it gets the library with them.
void NoteStorage::showNotesBack(const std::optional<std::string>& library) {
    if (!library)
        return;
    page_.load(*library);
    page_.notice(cameBackNotice);
}

void NoteStorage::compactWhenPaused() {
    const std::uint64_t write = ++writesAnswered_;
    platform_.mainQueue().after(compactionPause, weakly([write](NoteStorage& self) {
                                    if (write != self.writesAnswered_ || self.changeWriteInFlight_ ||
                                        self.typedChangeTasks_ > 0 || !self.waitingChanges_.empty() ||
                                        self.waitingNews_)
                                        return;
                                    // A failure loses nothing: every change is durable in the journal, and
                                    // the next write or pause tries again.
                                    self.storageQueue_->async([store = self.store_] {
                                        try {
                                            store->compact();
                                        } catch (const std::exception&) {
                                        }
                                    });
                                }));
}

// Until the library is read (or for good once reading it failed) nothing is stored: the page hears
// it, and the notice of a failed read is on the page already.
bool NoteStorage::refusedBeforeLoading() {
    if (ready_ || app_.smoke)
        return false;
    page_.saved(false);
    if (!readFailed_)
        page_.notice(notLoadedNotice);
    return true;
}

void NoteStorage::updateFolds(const std::string& id, std::int64_t generation,
                              std::vector<mirl::DraftFold> folds) {
    pageChange([id, generation, folds = std::move(folds)](mirl::DraftStore& store) {
        store.updateFolds(id, generation, folds);
    });
}

void NoteStorage::select(const std::string& id) {
    pageChange([id](mirl::DraftStore& store) { store.select(id); });
}

void NoteStorage::close(const std::string& id) {
    pageChange([id](mirl::DraftStore& store) { store.close(id); });
}

void NoteStorage::reorder(std::vector<std::string> ids) {
    pageChange([ids = std::move(ids)](mirl::DraftStore& store) { store.reorder(ids); });
}

void NoteStorage::reopenTab() {
    change([](mirl::DraftStore& store) { store.reopenLast(); }, true);
}

void NoteStorage::pageChange(Mutation mutation) {
    if (!refusedBeforeLoading())
        change(std::move(mutation), false);
}

void NoteStorage::change(Mutation mutation, bool refresh) {
    if (app_.smoke || readFailed_ || !ready_)
        return;
    // Typed changes still waiting go first, so that the store sees every change in the page's order.
    auto typed = takeWaiting();
    const bool holdsTyped = !typed.empty();
    typedChangeTasks_ += holdsTyped;
    auto answer = weakly([holdsTyped, refresh, generations = generationsOf(typed)](
                             NoteStorage& self, bool stored, const std::optional<std::string>& json) {
        self.typedChangeTasks_ -= holdsTyped;
        self.held(generations);
        if (!stored) {
            self.reportSaveFailure();
            if (!refresh)
                self.showNotesBack(json);
            return;
        }
        self.answerStored();
        if (json && refresh)
            self.page_.reopen(*json);
        else if (json)
            self.showNotesBack(json);
        self.compactWhenPaused();
    });
    storageQueue_->async([store = store_, typed = std::move(typed), mutation = std::move(mutation), refresh,
                          main = &platform_.mainQueue(), answer]() mutable {
        std::optional<std::string> json;
        const bool back = bringsNoteBack(*store, typed);
        bool stored = true;
        try {
            if (!typed.empty())
                store->update(std::move(typed));
            mutation(*store);
        } catch (const std::exception&) {
            stored = false;
        }
        if (refresh || back)
            json = libraryOf(*store, stored);
        main->async([answer, stored, json] { answer(stored, json); });
    });
}

// A change the user made was not stored: say so, and keep the panel up while the text is rescued.
void NoteStorage::reportSaveFailure() {
    page_.saved(false);
    page_.notice(saveFailedNotice);
    saveErrorShown_ = true;
    presenter_.setPinned(true);
}

void NoteStorage::currentLibrary(std::string fallback, std::function<void(const std::string&)> done) {
    storageQueue_->async(
        [store = store_, fallback = std::move(fallback), main = &platform_.mainQueue(), done] {
            std::string library = fallback;
            try {
                library = store->json();
            } catch (const std::exception&) {
                library = fallback;
            }
            main->async([done, library] { done(library); });
        });
}

void NoteStorage::finish() {
    if (syncTimer_)
        syncTimer_->invalidate();
    if (app_.smoke)
        return;
    // Typed changes and a pass's news still waiting for the write in flight go out behind it now:
    // no answer comes back on the main thread any more to send them.
    if (!waitingChanges_.empty() || waitingNews_) {
        // A write that fails now has no one left to tell.
        storageQueue_->async(
            [store = store_, changes = takeWaiting(), news = std::move(waitingNews_)]() mutable {
                storeWaiting(*store, std::move(changes), news.get());
            });
    }
    // The queue is serial: once this task has run, every change queued before termination is on
    // disk, and the recovery file alone holds the library, as an older version reads it. A sync
    // pass on the cloud queue is abandoned.
    storageQueue_->sync([store = store_, loaded = ready_ && !readFailed_] {
        if (!loaded)
            return;
        try {
            store->compact();
        } catch (const std::exception&) {
        }
    });
}

} // namespace zenmirl
