#pragma once

#include "Zenmirl/common/AppContext.hpp"
#include "Zenmirl/common/WeakSelf.hpp"
#include "Zenmirl/page/PageListeners.hpp"
#include "core/DraftFold.hpp"
#include "core/DraftStore.hpp"
#include "platform/Platform.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zenmirl {

class EditorPage;
class PanelPresenter;

// The notes on this machine and in the sync folder: the live store, which only the serial storage
// queue touches; the cloud queue, on which a sync pass does the slow folder work on a detached copy;
// the sync timer; and the user's file actions (choose the folder, reveal, trash). Every local failure
// becomes a notice on the page, and the recovery file is never written once reading it has failed.
// Main thread only, apart from the tasks it hands to its two queues; lives in a std::shared_ptr.
class NoteStorage : public NoteListener, public WeakSelf<NoteStorage> {
public:
    // Makes the storage queue and then the cloud queue. Stops the process (Application::fatal) when
    // the user has no application-data folder.
    NoteStorage(AppContext& app, EditorPage& page, PanelPresenter& presenter);
    ~NoteStorage() override;

    NoteStorage(const NoteStorage&) = delete;
    NoteStorage& operator=(const NoteStorage&) = delete;

    // Called on the main thread once the library is loaded (and the page has been given it).
    std::function<void()> loaded;
    // Called on the main thread when reading the existing notes failed; saving stays off.
    std::function<void()> loadFailed;

    // Loads the library on the storage queue (the legacy single-note file is adopted), then gives it
    // to the page, starts the sync timer and runs a first pass.
    void prepare();
    bool isReady() const { return ready_; }
    bool readFailed() const { return readFailed_; }
    // Neither a recovery file nor a legacy file was there, and the application never launched before.
    bool isFreshUser() const { return freshUser_; }
    // Where loading kept a journal of changes aside that it could not read to its end.
    const std::optional<std::filesystem::path>& journalKeptAside() const { return journalKeptAside_; }
    // The notice that tells of it.
    static std::string journalKeptAsideNotice(const std::filesystem::path& aside);

    // ---- Changes the page asks for; each answers the page with saved(true) or saved(false) --------

    void update(const std::string& id, std::string text, std::int64_t generation,
                std::optional<std::vector<mirl::DraftFold>> folds) override;
    void updateFolds(const std::string& id, std::int64_t generation,
                     std::vector<mirl::DraftFold> folds) override;
    void select(const std::string& id) override;
    void close(const std::string& id) override;
    void reorder(std::vector<std::string> ids) override;
    // Reopens the tab closed last, and reloads the page with the library.
    void reopenTab() override;

    // ---- The sync folder (NoteSync.cpp) -----------------------------------------------------------

    // Starts one sync pass unless one is running (also each sync-timer tick).
    void sync();
    bool isSyncing() const { return syncPending_; }
    void chooseFolder() override;

    // ---- File actions (NoteFiles.cpp) -------------------------------------------------------------

    void revealDocument(const std::string& id) override;
    void revealFolder();
    void revealRecovery() override;
    // Asks the user, then moves the note's file to the trash.
    void confirmTrash(const std::string& id) override;

    // The library as the store has it now, else `fallback`; `done` runs on the main thread.
    void currentLibrary(std::string fallback, std::function<void(const std::string&)> done);

    // The recovery file, beside the legacy file.
    std::filesystem::path recoveryFile() const;
    // The sync folder: the setting `syncFolder` taken as a path, else the platform's default.
    std::filesystem::path syncFolder() const;

    // Stops the sync timer and waits until every change queued so far is on disk; a sync pass on the
    // cloud queue is abandoned.
    void finish();

private:
    using Mutation = std::function<void(mirl::DraftStore&)>;
    // Runs the mutation on the storage queue and answers the page; with `refresh` the page is reloaded
    // with the store's library. Dropped in the self-test mode, after a failed load, and before loading
    // finished.
    void change(Mutation mutation, bool refresh);
    // A change the page sent: before loading finished it is answered saved(false) at once.
    void pageChange(Mutation mutation);
    bool refusedBeforeLoading();
    // The page's text of a note waits in the note's slot while a write is in flight; the next
    // write takes every slot together.
    struct WaitingChange {
        std::string text;
        std::int64_t generation = 0;
        std::optional<std::vector<mirl::DraftFold>> folds;
    };
    std::vector<mirl::DraftStore::NoteChange> takeWaiting();
    // Sends the waiting typed changes and the waiting news of a pass out in one write.
    void writeWaitingChanges();
    void answerStored();
    // The store holds these generations of the notes' texts; the next saved(true) tells the page.
    void held(const std::map<std::string, std::int64_t>& generations);
    // With a library: typed changes brought back notes the page had closed as gone; it is shown
    // the library and told why.
    void showNotesBack(const std::optional<std::string>& library);
    // A change the user made was not stored: tells the page and keeps the panel up.
    void reportSaveFailure();
    void startSyncTimer();
    // Once typing has paused, the journal is folded into the recovery file (on the storage queue),
    // so that it stays short and the recovery file alone is whole again.
    void compactWhenPaused();

    // The stages of a sync pass: snapshot (storage queue), pass (cloud queue), passed (main thread:
    // news wait for the next write), the merge inside that write (storage queue) and report (main
    // thread, once the write holding the merge is durable or failed). The storage and cloud stages
    // reach this object only through the pass's weak handle.
    struct Pass;
    static void snapshot(const std::shared_ptr<Pass>& pass);
    static void pass(const std::shared_ptr<Pass>& pass);
    void passed(const std::shared_ptr<Pass>& pass);
    // On the storage queue: the typed changes, then the pass's news, then one write; throws when
    // that write fails (the merged library stays in memory, and the pass holds what the page needs).
    static void storeWithNews(mirl::DraftStore& store, std::vector<mirl::DraftStore::NoteChange> typed,
                              Pass& pass);
    // On the storage queue: the typed changes in one write, with the pass's news when there are any;
    // false when the write failed.
    static bool storeWaiting(mirl::DraftStore& store, std::vector<mirl::DraftStore::NoteChange> typed,
                             Pass* news);
    // `saveFailed`: the write that held the pass's merge failed and nothing else reported it.
    void report(const Pass& pass, bool saveFailed);

    void revealFailed(const std::filesystem::path& path);
    void trash(const std::string& id, std::int64_t generation,
               const std::optional<std::string>& expectedName);

    AppContext& app_;
    platform::Platform& platform_;
    EditorPage& page_;
    PanelPresenter& presenter_;

    // The legacy single-note file; its folder also holds the recovery file.
    const std::filesystem::path draftFile_;
    const std::shared_ptr<platform::SerialQueue> storageQueue_;
    const std::shared_ptr<platform::SerialQueue> cloudQueue_;
    // Set once by prepare() and never replaced; used only on the storage queue.
    std::shared_ptr<mirl::DraftStore> store_;
    std::shared_ptr<platform::Timer> syncTimer_;
    bool ready_ = false;
    bool readFailed_ = false;
    bool freshUser_ = false;
    std::optional<std::filesystem::path> journalKeptAside_;
    bool syncPending_ = false;
    bool syncErrorShown_ = false;
    // The local-save notice is on the page until a change is stored again.
    bool saveErrorShown_ = false;
    std::map<std::string, WaitingChange> waitingChanges_;
    // Each note's generation in the typed changes stored since the last saved(true).
    std::map<std::string, std::int64_t> heldGenerations_;
    // A pass whose news wait for the next write, beside the typed changes; no pass starts until it
    // is written, so that the next one never acts on news the recovery file may yet lose.
    std::shared_ptr<Pass> waitingNews_;
    bool changeWriteInFlight_ = false;
    // Storage tasks on their way that hold typed changes; saved(true) waits for the last of them.
    int typedChangeTasks_ = 0;
    // Advanced by every answered write: a pause timer of an older write does nothing.
    std::uint64_t writesAnswered_ = 0;
};

} // namespace zenmirl
