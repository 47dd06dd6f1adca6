#pragma once

#include "Zenmirl/common/AppContext.hpp"
#include "Zenmirl/common/WeakSelf.hpp"
#include "Zenmirl/page/PageListeners.hpp"
#include "platform/Platform.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace zenmirl {

class EditorPage;
class NoteStorage;
class PanelPresenter;
class Summoner;
class UpdateController;

// The application delegate: the one object the platform's application calls into. It is a hub: it
// makes the role objects, which hold the rest of the state behind their own methods, and wires them
// together (the page's messages go straight to the role each concerns, a menu item straight to the
// role's method); it runs the launch sequence and owns the menus, the status item, the updates, the
// font size and the native side of the first-run guide. It lives in a std::shared_ptr for the life of
// the process; every closure kept by a timer, a handler or a menu holds it weakly and does nothing
// once it is gone.
//
// Where each field of the application's state lives:
//
// | field                                              | owner                          |
// |----------------------------------------------------|--------------------------------|
// | web, ready, initialLibrary                          | page/EditorPage                |
// | panel, genie, genieTesting, lastGenieStats          | panel/PanelPresenter           |
// | bridgePath, savedPositions, pinned, composing       | panel/PanelPresenter           |
// | menuOpen, guideActive, previousApp                  | panel/PanelPresenter           |
// | lastInside, appearingUntil, hiding                  | panel/PanelPresenter           |
// | cancelHideOnReentry, animationID, hideCount         | panel/PanelPresenter           |
// | animationsDisabled, showAnimationMs, hideAnimationMs| panel/PanelPresenter           |
// | lastWindowScreen, unzoomedFrame, rememberedSize     | panel/PanelPresenter           |
// | monitor, edgePush, guide (the trigger marker)      | summon/Summoner                |
// | lastPermissionCheck, diagnosticUntil                | summon/Summoner                |
// | lastDiagnosticWrite, mouseEvents, edgeEvents        | summon/Summoner                |
// | edgeUpwardTotal, lastDelta, triggerCount            | summon/Summoner                |
// | store, storageQueue, cloudQueue, syncTimer          | storage/NoteStorage            |
// | draftReadFailed, storageReady, syncPending          | storage/NoteStorage            |
// | syncErrorShown, freshUser, draftURL                 | storage/NoteStorage            |
// | timer (the presence tick), statusItem, statusToggle | AppDelegate                    |
// | updates, fontSize, guideConfigured, pendingReopen   | AppDelegate                    |
// | loginToggle, pageRestarted                          | AppDelegate                    |
// | previewingFolds                                     | AppDelegate (self-test)        |
// | smoke, arguments                                    | AppContext (shared by all)     |
//
// Everything here runs on the main thread. The methods are defined in one source file per concern:
// AppDelegateLaunch.cpp (launch and lifecycle), AppDelegatePage.cpp (the page's messages and the ready
// handshake), AppDelegateMenus.cpp, AppDelegateContextMenus.cpp, AppDelegateStatusItem.cpp,
// AppDelegateKeys.cpp (the panel's command keys and the font size). The self-test modes are a role of
// their own above the hub (selftest/SelfTestRun).
class AppDelegate : public platform::ApplicationDelegate,
                    public platform::MenuDelegate,
                    public AppListener,
                    public WeakSelf<AppDelegate> {
public:
    // The roles, with their queues. Stops the process (Application::fatal) when the user has no
    // application-data folder.
    explicit AppDelegate(platform::Platform& platform);
    ~AppDelegate() override;

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The roles, for the launch code and for tests that observe them.
    EditorPage& page() const { return *page_; }
    PanelPresenter& presenter() const { return *presenter_; }
    Summoner& summoner() const { return *summoner_; }
    NoteStorage& storage() const { return *storage_; }

    // ---- Platform callbacks ----------------------------------------------------------------------

    void applicationDidFinishLaunching() override;
    void applicationDidBecomeActive() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    void applicationDidReceiveCommand(platform::ApplicationCommand command) override;
    bool applicationShouldTerminateAfterLastWindowClosed() override;
    void applicationWillTerminate() override;

    void menuWillOpen(platform::Menu& menu) override;
    void menuDidClose(platform::Menu& menu) override;

    // ---- The page's messages for the application (AppDelegatePage.cpp) ------------------------------
    // The other messages go straight to the role they concern: the notes to NoteStorage, the paper's
    // to PanelPresenter, the triggers' to Summoner.

    void pageReady() override;
    void pageLost() override;
    void quitAsked() override;
    void tabContextMenuAsked(const nlohmann::json& body) override;
    void editorContextMenuAsked(const nlohmann::json& body) override;
    void statusIconAsked(bool shown) override;
    void guideProgressed(const nlohmann::json& progress) override;
    void automaticUpdatesChanged(bool automatic) override;

    // ---- The hub's own commands (the menus bind the roles' commands straight to the roles) --------

    // Shows the panel pinned for typing on the pointer's screen, listing the application meanwhile.
    void openDraft();
    void increaseFont();
    void decreaseFont();
    void resetFont();
    int fontSize() const { return fontSize_; }
    // The panel's command-key shortcuts by key code; true when handled.
    bool commandKey(std::uint16_t keyCode);
    void toggleStatusIcon();
    void checkForUpdates() override;

    // The application menu's status-icon toggle, absent before the menus are built.
    const std::shared_ptr<platform::MenuItem>& statusToggle() const { return statusToggle_; }
    const std::shared_ptr<platform::StatusItem>& statusItem() const { return statusItem_; }
    const std::shared_ptr<platform::MenuItem>& loginToggle() const { return loginToggle_; }
    // Writes or removes the login entry; a failure is shown in an alert. Either way the menu item and
    // the page then show whether the entry exists. Does nothing in the self-test mode.
    void setLaunchAtLogin(bool enabled);
    void confirmLaunchAtLogin(bool enabled) override;
    void toggleLaunchAtLogin();
    // Looks the entry up and shows the result in the menu item and, once it is ready, the page.
    void updateLaunchAtLogin();
    const std::shared_ptr<UpdateController>& updates() const { return updates_; }
    bool isPreviewingFolds() const { return previewingFolds_; }
    // A reopen came before the page was ready; the page's ready opens the panel then.
    bool hasPendingReopen() const { return pendingReopen_; }

    // ---- The self-test modes (selftest/SelfTestRun) ----------------------------------------------

    const AppContext& context() const { return context_; }
    // In the self-test mode, run at the ready handshake in place of the launch's own steps.
    void setSelfTest(std::function<void()> run) { selfTest_ = std::move(run); }
    // The page shows its fold preview and, from now on, the editor menu it asks for.
    void previewFolds();

private:
    void buildMenus();
    void buildPanel();
    void readSettings();
    void applyFont();
    void updateStatusIcon(bool visible);
    void updateSoftwareSettings();
    // Hands the page the stored guide progress, once per run, when both page and library are ready.
    void configureGuide();
    // After the page's content process died and the page came back.
    void resumePage();
    void screensChanged();
    void sleeping();
    void woke();
    // Pinned for typing on the screen under the pointer (the main screen when it is on none).
    void showForTyping(const std::string& reason);

    AppContext context_;
    platform::Platform& platform_;
    const std::shared_ptr<EditorPage> page_;
    const std::shared_ptr<PanelPresenter> presenter_;
    const std::shared_ptr<Summoner> summoner_;
    const std::shared_ptr<NoteStorage> storage_;

    std::shared_ptr<platform::Timer> timer_;
    std::shared_ptr<platform::StatusItem> statusItem_;
    std::shared_ptr<platform::MenuItem> statusToggle_;
    // The application menu's "登录时启动", on while the login entry exists.
    std::shared_ptr<platform::MenuItem> loginToggle_;
    std::shared_ptr<UpdateController> updates_;
    int fontSize_ = 14;
    bool guideConfigured_ = false;
    bool pendingReopen_ = false;
    // The web content process died since the last ready handshake.
    bool pageRestarted_ = false;
    std::function<void()> selfTest_;
    bool previewingFolds_ = false;
};

} // namespace zenmirl
