// The application's side of the live store on this machine: loading it without blocking the main
// thread, running every change on the serial storage queue, answering the page, and turning every
// local failure into a notice. The recovery file is never written once reading it has failed.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/PageLiterals.hpp"
#include "Zenmirl/SettingValues.hpp"
#include "core/DraftStore.hpp"
#include "core/StoreError.hpp"

#include <exception>

namespace zenmirl {

namespace {

// The page itself shows the file's path and what to do, so the notice names no menu: there is no
// menu bar here, and a pointer to one that cannot be seen is a dead end.
const std::string loadFailedNotice = "无法读取恢复副本，已暂停保存。纸上写明了它的位置和处理办法。";
const std::string saveFailedNotice = "本机保存失败，请保留窗口并复制文字。检查存储空间和文件权限。";

const std::string refusedChangeNotice =
    "这份文档已在别处删除，或它的文件已不在同步文件夹中，刚才的修改没有保存。请把文字复制到新文档里。";

// A change the user made was not stored: say so, and keep the panel up while the text is rescued.
void reportSaveFailure(AppDelegate& self, const std::string& notice = saveFailedNotice) {
    self.js("window.zenMirl.saved(false)");
    self.notice(notice);
    self.saveErrorShown = true;
    self.pinned = true;
}

// Empties the slots into changes as the store takes them.
std::vector<mirl::DraftStore::NoteChange>
takeWaiting(std::map<std::string, AppDelegate::WaitingChange>& slots) {
    std::vector<mirl::DraftStore::NoteChange> changes;
    for (auto& [id, change] : slots)
        changes.push_back({id, std::move(change.text), change.generation, std::move(change.folds)});
    slots.clear();
    return changes;
}

// The store keeps no text for a note that is deleted or lost its file, and says nothing: the page
// hears it from the notice this returns (empty when every change is kept).
std::string refusalOf(const mirl::DraftStore& store,
                      const std::vector<mirl::DraftStore::NoteChange>& changes) {
    for (const auto& change : changes)
        for (const auto& note : store.library().notes)
            if (note.id == change.id && (note.deleted.value_or(false) || note.fileMissing.value_or(false)))
                return refusedChangeNotice;
    return {};
}

// saved(true) says that every change so far is stored, so it waits until no typed change is
// still on its way.
void answerStored(AppDelegate& self) {
    if (self.typedChangeTasks > 0 || !self.waitingChanges.empty())
        return;
    self.js("window.zenMirl.saved(true)");
    // The failure it told of no longer holds once a change is stored again.
    if (self.saveErrorShown) {
        self.notice("");
        self.saveErrorShown = false;
    }
}

bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

std::filesystem::path AppDelegate::recoveryURL() const {
    return draftURL.parent_path() / "library.json";
}

std::filesystem::path AppDelegate::syncFolderPath() const {
    if (auto stored = settings::syncFolder(platform.defaults().object("syncFolder")))
        return *stored;
    return platform.paths().defaultSyncFolder();
}

void AppDelegate::prepareStorage() {
    auto recovery = recoveryURL();
    bool launched = settings::boolean(platform.defaults().object("hasLaunched")).value_or(false);
    freshUser = !fileExists(recovery) && !fileExists(draftURL) && !launched;
    // A sync engine's conflict file goes to the trash once its text is a note of its own here,
    // so that the engine removes it on the other machines too.
    mirl::DraftStoreEnvironment environment;
    environment.cloud = std::make_shared<mirl::ConflictFileDrive>(
        environment.files, [workspace = &platform.workspace()](const std::filesystem::path& file) {
            workspace->moveToTrash(file);
        });
    // Settings that could not be read may have named another sync folder: mirroring every note
    // into the default one instead would be a guess, so nothing syncs until a folder is chosen.
    std::optional<std::filesystem::path> folder = syncFolderPath();
    if (platform.defaults().unreadableFileKeptAt() && !platform.defaults().object("syncFolder"))
        folder.reset();
    store = std::make_shared<mirl::DraftStore>(recovery, folder, environment);

    auto loaded = weakly([](AppDelegate& self, const std::string& json) {
        self.initialLibrary = json;
        self.storageReady = true;
        self.js("window.zenMirl.load(" + json + ")");
        self.configureGuide();
        self.startSyncTimer();
        self.syncStorage();
    });
    auto failed = weakly([](AppDelegate& self, const std::optional<std::string>& holder) {
        self.draftReadFailed = true;
        if (holder) {
            self.notice("恢复副本正由另一个程序使用（" + *holder +
                        "），本窗口不会保存。请先关闭它，再重新打开 Zenmirl。");
        } else {
            self.showUnreadableLibrary();
            self.notice(loadFailedNotice);
        }
        self.openDraft();
    });
    storageQueue->async([store = store, legacy = draftURL, main = &platform.mainQueue(), loaded, failed] {
        try {
            store->load(legacy);
            main->async([loaded, json = store->json()] { loaded(json); });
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

void AppDelegate::changeStorage(StoreMutation mutation, bool refresh) {
    if (smoke || draftReadFailed || !storageReady)
        return;
    // Typed changes still waiting go first, so that the store sees every change in the page's order.
    auto typed = takeWaiting(waitingChanges);
    const bool holdsTyped = !typed.empty();
    typedChangeTasks += holdsTyped;
    auto answer = weakly([holdsTyped](AppDelegate& self, bool stored, const std::optional<std::string>& json,
                                      const std::string& refusal) {
        self.typedChangeTasks -= holdsTyped;
        if (!stored) {
            reportSaveFailure(self, refusal.empty() ? saveFailedNotice : refusal);
            return;
        }
        answerStored(self);
        if (json)
            self.js("window.zenMirl.load(" + *json + ", true); window.zenMirl.activate((" + *json +
                    ").activeID)");
    });
    storageQueue->async([store = store, typed = std::move(typed), mutation = std::move(mutation), refresh,
                         main = &platform.mainQueue(), answer]() mutable {
        std::optional<std::string> json;
        const std::string refusal = refusalOf(*store, typed);
        bool stored = true;
        try {
            if (!typed.empty())
                store->update(std::move(typed));
            mutation(*store);
            if (refresh)
                json = store->json();
        } catch (const std::exception&) {
            stored = false;
        }
        stored = stored && refusal.empty();
        main->async([answer, stored, json, refusal] { answer(stored, json, refusal); });
    });
}

void AppDelegate::storeNoteChange(std::string id, WaitingChange change) {
    if (smoke || draftReadFailed || !storageReady)
        return;
    waitingChanges.insert_or_assign(std::move(id), std::move(change));
    if (!changeWriteInFlight)
        writeWaitingChanges();
}

void AppDelegate::writeWaitingChanges() {
    changeWriteInFlight = true;
    ++typedChangeTasks;
    auto answer = weakly([](AppDelegate& self, bool stored, const std::string& refusal) {
        self.changeWriteInFlight = false;
        --self.typedChangeTasks;
        if (stored)
            answerStored(self);
        else
            reportSaveFailure(self, refusal.empty() ? saveFailedNotice : refusal);
        if (!self.waitingChanges.empty())
            self.writeWaitingChanges();
    });
    storageQueue->async([store = store, changes = takeWaiting(waitingChanges), main = &platform.mainQueue(),
                         answer]() mutable {
        const std::string refusal = refusalOf(*store, changes);
        bool stored = refusal.empty();
        try {
            store->update(std::move(changes));
        } catch (const std::exception&) {
            stored = false;
        }
        main->async([answer, stored, refusal] { answer(stored, refusal); });
    });
}

void AppDelegate::storageFailure() {
    platform.mainQueue().async(weakly([](AppDelegate& self) {
        self.syncPending = false;
        reportSaveFailure(self);
    }));
}

void AppDelegate::showUnreadableLibrary() {
    js("window.zenMirl.libraryUnreadable(" + stringLiteral(recoveryURL().string()) + ")");
}

void AppDelegate::notice(const std::string& text) {
    js("window.zenMirl.notice(" + stringLiteral(text) + ")");
}

void AppDelegate::openDraft() {
    if (!smoke) {
        platform.application().setActivationPolicy(platform::ActivationPolicy::regular);
        platform.application().activate(true);
    }
    auto screen = screenAt(platform.pointer().location());
    if (!screen)
        screen = platform.screens().mainScreen();
    if (!screen)
        return;
    show(*screen, true, "manual");
}

void AppDelegate::reopenTab() {
    changeStorage([](mirl::DraftStore& live) { live.reopenLast(); }, true);
}

} // namespace zenmirl
