#pragma once

#include "Zenmirl/ObservedValue.hpp"
#include "core/DraftFold.hpp"
#include "core/EdgePush.hpp"
#include "platform/Platform.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirl {
class DraftStore;
}

namespace zenmirl {

class GenieView;
class InputMonitor;
class MirlPanel;
class UpdateController;

// The application delegate: the one object the platform calls into and the owner of every piece of
// application state. It lives in a std::shared_ptr for the life of the process; every closure kept by
// a timer, a handler, a queue or a sheet holds it weakly and does nothing once it is gone.
//
// Everything here runs on the main thread, except the store work that changeStorage() and the sync
// pass hand to the two serial queues. The methods are defined in one source file per role:
// AppDelegateLaunch.cpp (launch, settings, lifecycle), AppDelegateStorage.cpp, AppDelegateSync.cpp,
// AppDelegateBridge.cpp, AppDelegateMenus.cpp, AppDelegateTriggers.cpp, AppDelegatePresence.cpp,
// AppDelegateGuide.cpp, AppDelegatePanel.cpp (placement and window state), AppDelegateShowHide.cpp,
// AppDelegateStatusItem.cpp, AppDelegateSelfTest.cpp, AppDelegateGenieTest.cpp.
class AppDelegate : public platform::ApplicationDelegate,
                    public platform::WebViewDelegate,
                    public platform::MenuDelegate,
                    public platform::PanelDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    // A change of the live store, run on the storage queue; it may throw.
    using StoreMutation = std::function<void(mirl::DraftStore&)>;
    // Named outcomes of the self-test's native checks.
    using CheckResults = std::map<std::string, bool>;

    // The initialiser: every field below at its initial value, the storage queue and then the cloud
    // queue, `smoke` from the arguments, `draftURL` from the first application-data folder. Stops
    // the process (Application::fatal) when the user has no such folder.
    explicit AppDelegate(platform::Platform& platform);
    ~AppDelegate() override;

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // ---- Fields, in the order of the field table -------------------------------------------------

    std::shared_ptr<MirlPanel> panel;
    std::shared_ptr<platform::StatusItem> statusItem;
    std::shared_ptr<platform::MenuItem> statusToggle;
    // The application menu's "登录时启动", on while the login entry exists.
    std::shared_ptr<platform::MenuItem> loginToggle;
    std::shared_ptr<platform::WebView> web;
    std::shared_ptr<GenieView> genie;
    bool genieTesting = false;
    bool previewingFolds = false;
    nlohmann::json lastGenieStats = nlohmann::json::object();
    // Both handlers absent, double-tap groups {0, 1} (Ctrl and Alt), no tap.
    const std::shared_ptr<InputMonitor> monitor;
    mirl::EdgePush edgePush;
    std::shared_ptr<platform::Timer> timer;
    std::optional<platform::ClosedPath> bridgePath;
    // Screen key to {"x": fraction, "y": fraction}.
    std::map<std::string, std::map<std::string, double>> savedPositions;
    // Every assignment tells the page (pinnedChanged()).
    ObservedValue<bool> pinned{false};
    bool composing = false;
    std::shared_ptr<UpdateController> updates;
    bool menuOpen = false;
    bool ready = false;
    std::shared_ptr<platform::RunningApplication> previousApp;
    bool draftReadFailed = false;
    std::string initialLibrary = R"({"notes":[],"activeID":""})";
    const std::shared_ptr<platform::SerialQueue> storageQueue;
    const std::shared_ptr<platform::SerialQueue> cloudQueue;
    // Set once by prepareStorage() and never replaced; used only on the storage queue.
    std::shared_ptr<mirl::DraftStore> store;
    std::shared_ptr<platform::Timer> syncTimer;
    bool freshUser = false;
    bool guideConfigured = false;
    bool guideActive = false;
    bool storageReady = false;
    bool syncPending = false;
    // A note's latest text from the page while the recovery-file write before it is in flight: one
    // slot per note, written together by the next write.
    struct WaitingChange {
        std::string text;
        std::int64_t generation = 0;
        std::optional<std::vector<mirl::DraftFold>> folds;
    };
    std::map<std::string, WaitingChange> waitingChanges;
    bool changeWriteInFlight = false;
    // Storage tasks on their way that hold typed changes; saved(true) waits for the last of them.
    int typedChangeTasks = 0;
    bool syncErrorShown = false;
    // The local-save notice is on the page until a change is stored again.
    bool saveErrorShown = false;
    // The web content process died since the last ready handshake.
    bool pageRestarted = false;
    double lastInside = 0;
    double appearingUntil = 0;
    bool animationsDisabled = false;
    int showAnimationMs = 200;
    int hideAnimationMs = 200;
    bool hiding = false;
    bool cancelHideOnReentry = false;
    int fontSize = 14;
    std::int64_t animationID = 0;
    std::optional<std::string> lastWindowScreen;
    std::optional<platform::Rect> unzoomedFrame;
    platform::Size rememberedSize{1132, 984};
    std::shared_ptr<platform::Panel> guide;
    double lastPermissionCheck = 0;
    double diagnosticUntil = 0;
    double lastDiagnosticWrite = 0;
    int mouseEvents = 0;
    int edgeEvents = 0;
    double edgeUpwardTotal = 0;
    double lastDelta = 0;
    int triggerCount = 0;
    int hideCount = 0;
    bool pendingReopen = false;
    const bool smoke;
    // The legacy single-note file; its folder also holds the recovery file.
    const std::filesystem::path draftURL;

    // ---- Launch, settings and lifecycle (AppDelegateLaunch.cpp) ----------------------------------

    void applicationDidFinishLaunching() override;
    void applicationDidBecomeActive() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    void applicationDidReceiveCommand(platform::ApplicationCommand command) override;
    bool applicationShouldTerminateAfterLastWindowClosed() override;
    void applicationWillTerminate() override;

    // Builds the panel, the web view and the content view, and starts loading the editor page. Stops
    // the process when the page is missing.
    void buildPanel();

    // Reads every setting into its field, applying the malformed-value rules (not in smoke mode).
    void readSettings();

    // True when one command-line argument equals the flag exactly.
    bool hasArgument(std::string_view flag) const;

    // ---- Storage queues and change path (AppDelegateStorage.cpp) ---------------------------------

    void prepareStorage();
    // Runs the mutation on the storage queue and answers the page with saved(true) or saved(false);
    // with `refresh` the page is reloaded with the store's library. Dropped in smoke mode, after a
    // failed load, and before loading finished.
    void changeStorage(StoreMutation mutation, bool refresh);
    // The page's text of one note: written at once when no such write is in flight, else kept in
    // the note's slot for the next one. Dropped where changeStorage() drops changes.
    void storeNoteChange(std::string id, WaitingChange change);
    void writeWaitingChanges();
    // Reports a failed local save; may be called on any thread.
    void storageFailure();
    // Shows one notice line on the page; an empty text clears it.
    void notice(const std::string& text);
    // The page shows that the library could not be read, with the file's path and the ways out.
    void showUnreadableLibrary();
    void openDraft();
    void reopenTab();

    // The recovery file, beside the legacy file.
    std::filesystem::path recoveryURL() const;
    // The sync folder: the setting `syncFolder` taken as a path, else the platform's default.
    std::filesystem::path syncFolderPath() const;

    // ---- Sync pass and file actions (AppDelegateSync.cpp) ----------------------------------------

    // Starts one sync pass unless one is running (also each sync-timer tick).
    void syncStorage();
    void startSyncTimer();
    void chooseFolder();
    void revealDocument(const std::string& id);
    void revealFolder();
    void revealRecovery();
    void confirmTrashDocument(const std::string& id);
    // Moves the note to the trash if it still has this generation and file name, then reloads the page.
    void trashDocument(const std::string& id, std::int64_t generation,
                       const std::optional<std::string>& expectedName);

    // ---- Editor bridge (AppDelegateBridge.cpp) ---------------------------------------------------

    // Accepts a message only from the main frame with an object body and a string `type`, then
    // dispatches it by kind; anything malformed is ignored without a trace.
    void didReceiveScriptMessage(const platform::ScriptMessage& message) override;
    platform::NavigationPolicy decidePolicy(const platform::NavigationAction& action) override;
    void webContentProcessDidTerminate() override;

    // A page call: dropped while the page is not ready; failures go to the log as
    // "Editor bridge error: ..."; the completion, when given, gets the result (absent after a failure).
    void js(const std::string& script,
            std::function<void(const std::optional<nlohmann::json>&)> completion = {});

    // The folds of a message field: absent unless it is an array of objects that decodes whole.
    static std::optional<std::vector<mirl::DraftFold>> decodeFolds(const nlohmann::json& value);

    void dispatchMessage(const std::string& type, const nlohmann::json& body);
    // The `animationSettings` message: all three fields valid, or nothing changes.
    void applyAnimationSettings(const nlohmann::json& body);
    // The `copy` and `paste` messages: the panel takes focus, the page focuses its text, then the
    // action goes to the focused view.
    void focusAndSend(platform::StandardAction action);
    void readyHandshake();
    void activateEditor();
    // The observer of `pinned`: tells the page.
    void pinnedChanged();

    // ---- Menus and editor commands (AppDelegateMenus.cpp) ----------------------------------------

    void buildMenus();
    void menuWillOpen(platform::Menu& menu) override;
    void menuDidClose(platform::Menu& menu) override;
    void showTabContextMenu(const nlohmann::json& body);
    void showEditorContextMenu(const nlohmann::json& body);
    void tabReveal(platform::MenuItem& item);
    void tabCollapse(platform::MenuItem& item);
    void tabExpand(platform::MenuItem& item);
    void contextFold();
    void contextUnmarkFold();
    void contextSort();
    void newTab();
    void undoEdit();
    void redoEdit();
    void findText();
    void replaceText();
    void increaseFont();
    void decreaseFont();
    void resetFont();
    void applyFont();

    // ---- Status item and software updates (AppDelegateStatusItem.cpp) ----------------------------

    void updateStatusIcon(bool visible);
    void toggleStatusIcon();

    // ---- Start at login (AppDelegateLoginItem.cpp) --------------------------------------------------

    // Writes or removes the login entry; a failure is shown in an alert. Either way the menu item and
    // the page then show whether the entry exists. Does nothing in the self-test mode.
    void setLaunchAtLogin(bool enabled);
    void toggleLaunchAtLogin();
    // Looks the entry up and shows the result in the menu item and, once it is ready, the page.
    void updateLaunchAtLogin();
    void updateSoftwareSettings();
    void checkForUpdates();
    // The page's `automaticUpdates` message with its boolean.
    void setAutomaticUpdates(bool value);

    // ---- Input monitor and trigger routing (AppDelegateTriggers.cpp) -----------------------------

    void mouseMoved(const platform::TapEvent& event);
    // The completed double tap: hides a showing panel, otherwise shows it pinned for typing.
    void doubleTapped();
    // Pinned for typing on the screen under the pointer (the main screen when it is on none).
    void showForTyping(const std::string& reason);
    std::optional<platform::Screen> screenAt(platform::Point point) const;
    platform::Rect triggerRect(const platform::Screen& screen) const;
    std::string screenKey(const platform::Screen& screen) const;
    // The listen permission is granted and the tap is present and enabled.
    bool monitoringState() const;
    void updatePermission();
    // Every 2 s from the presence check: restarts a missing tap once permitted, tells the page.
    void permissionWatch(double now);
    void requestMonitoring();
    void openPrivacy();
    void updateShortcutSettings();
    void setShortcut(int group, bool enabled);
    void sleeping();
    void woke();
    void screensChanged();

    // ---- Presence tracking (AppDelegatePresence.cpp) ---------------------------------------------

    // Without a point, reads the pointer's location.
    void checkPresence(std::optional<platform::Point> point = std::nullopt);
    void updateMousePassthrough(platform::Point point, unsigned buttons);

    // ---- Trigger diagnostics and first-run guide (AppDelegateGuide.cpp) --------------------------

    void presentGuide(double seconds);
    void showGuide();
    void startTriggerTest();
    void writeDiagnostic();
    void configureGuide();

    // ---- Panel placement and window state (AppDelegatePanel.cpp) ---------------------------------

    void rememberSize();
    void rememberPosition();
    void restoreTopPosition();
    void minimizeWindow();
    void maximizeWindow();
    void closeWindow();
    void windowDidDeminiaturize() override;
    void windowDidEndLiveResize() override;
    // The panel's command-key shortcuts by key code; true when handled.
    bool commandKey(std::uint16_t keyCode);
    // The placement area of a screen (its frame with the top cut below the menu bar and camera).
    platform::Rect placementArea(const platform::Screen& screen) const;
    // The panel frame for a show on that screen.
    platform::Rect showPlacement(const platform::Screen& screen) const;
    // The content view's callbacks.
    void surfaceResized();
    void surfaceMoved();
    void dragHoverChanged(bool hovering);
    void windowControlPressed(int index);

    // ---- Show and hide (AppDelegateShowHide.cpp) -------------------------------------------------

    void show(const platform::Screen& screen, bool fixed, const std::string& reason);
    void hide(bool immediate, bool cancelOnReentry);
    void animateWindow(bool show, std::int64_t token, std::function<void()> completion);
    void hideCompletion(std::int64_t token);
    void stopNativeAnimation();
    void updateBridge(const platform::Screen& screen);
    void updateAnimationSettings();
    // The effective duration in seconds of a show or hide run (reduce motion caps it at 0.1).
    double animationDuration(bool show) const;
    // A genie view exists, reduce motion is off, and no self-test keeps the genie out.
    bool genieAllowed() const;

    // ---- Self-test modes (AppDelegateSelfTest.cpp) -----------------------------------------------

    void runSmokeTest();
    CheckResults checkPaperDragging();
    CheckResults checkFocusAndPassthrough();
    void runGenieTest();
    // Run `index` of the genie test (0 to 11, even ones show), then the cancellation checks and the
    // report; `runs` collects each run's statistics.
    void genieStep(int index, std::shared_ptr<nlohmann::json> runs);
    // Starts a show, cancels it after `delay` and reports after 0.7 s whether the cancel left nothing
    // behind.
    void cancellationCheck(double delay, std::function<void(bool passed)> done);
    void captureMotionFrame(int index);

    // ---- Not in the field table ------------------------------------------------------------------

    // The services everything above reaches the system through.
    platform::Platform& platform;
    // The command-line arguments, the program name first.
    const std::vector<std::string> arguments;

    // A callback that runs `action(delegate, arguments...)` while the delegate exists, and does nothing
    // once it is gone.
    template <typename Action> auto weakly(Action action) {
        return [weak = weak_from_this(), action = std::move(action)](auto&&... args) {
            if (auto self = weak.lock())
                action(*self, std::forward<decltype(args)>(args)...);
        };
    }
};

} // namespace zenmirl
