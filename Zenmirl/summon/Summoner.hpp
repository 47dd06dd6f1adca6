#pragma once

#include "Zenmirl/common/AppContext.hpp"
#include "Zenmirl/common/WeakSelf.hpp"
#include "Zenmirl/page/PageListeners.hpp"
#include "core/EdgePush.hpp"
#include "platform/Platform.hpp"

#include <memory>
#include <optional>
#include <set>

namespace zenmirl {

class EditorPage;
class InputMonitor;
class PanelPresenter;

// What summons the panel and what helps the user find it: the input monitor with the edge push and
// the modifier double tap, the trigger strips, the listen permission, the double-tap shortcut
// settings, the marker over the strip and the 60-second trigger test with its report. Main thread
// only; lives in a std::shared_ptr (the monitor's handlers and the timers hold it weakly).
class Summoner : public SummonListener, public WeakSelf<Summoner> {
public:
    Summoner(AppContext& app, EditorPage& page, PanelPresenter& presenter);
    ~Summoner() override;

    Summoner(const Summoner&) = delete;
    Summoner& operator=(const Summoner&) = delete;

    // Reads the double-tap groups setting.
    void restoreSettings();
    // Connects the monitor's handlers (nothing listens yet).
    void connect();
    bool isConnected() const;
    // Starts the monitor (if permitted) and tells the page whether it listens.
    void startMonitoring();
    void stopMonitoring();

    // One pointer event from the monitor: the edge push may show the panel; presence is checked.
    void mouseMoved(const platform::TapEvent& event);
    // The completed double tap: hides a showing panel, otherwise shows it pinned for typing.
    void doubleTapped();

    // The regular check (each presence tick): looks at the permission again every 2 s, restarting a
    // missing tap once permitted, and writes the trigger test's report while it runs.
    void tick();

    // The listen permission is granted and the tap is present and enabled.
    bool monitoringState() const;
    void updatePermission();
    // Asks for the permission, starts the monitor, and opens the system's settings when still refused.
    void requestMonitoring() override;
    void openPrivacy();

    void sendShortcutSettings();
    void setShortcut(int group, bool enabled) override;
    std::set<int> enabledShortcuts() const;

    // The green marker over the trigger strip of the pointer's screen, for `seconds`.
    void presentGuide(double seconds);
    void showGuide();
    // The guide's practice: the panel goes, so that the user can summon it; for the edge push the
    // marker shows where, for 30 seconds.
    void guidePracticeAsked(const std::string& kind) override;
    bool isGuideVisible() const;
    void startTriggerTest();
    bool isTriggerTestRunning() const;
    // The edge push forgets its run (after sleep and when the screens change).
    void resetEdge();

    // What the trigger test has counted so far.
    struct Counts {
        int mouseEvents = 0;
        int edgeEvents = 0;
        double edgeUpwardTotal = 0;
        double lastDelta = 0;
        int triggerCount = 0;
    };
    Counts counts() const { return {mouseEvents_, edgeEvents_, edgeUpwardTotal_, lastDelta_, triggerCount_}; }
    const InputMonitor& monitor() const { return *monitor_; }

    // The screen under the point, else the main screen.
    std::optional<platform::Screen> screenAt(platform::Point point) const;

private:
    void writeDiagnostic();

    AppContext& app_;
    platform::Platform& platform_;
    EditorPage& page_;
    PanelPresenter& presenter_;

    // Both handlers absent, double-tap groups {0, 1} (Ctrl and Alt), no tap.
    const std::shared_ptr<InputMonitor> monitor_;
    mirl::EdgePush edgePush_;
    std::shared_ptr<platform::Panel> guide_;
    double lastPermissionCheck_ = 0;
    double diagnosticUntil_ = 0;
    double lastDiagnosticWrite_ = 0;
    int mouseEvents_ = 0;
    int edgeEvents_ = 0;
    double edgeUpwardTotal_ = 0;
    double lastDelta_ = 0;
    int triggerCount_ = 0;
    // The panel's hide count when the trigger test started.
    int hideCountAtStart_ = 0;
};

} // namespace zenmirl
