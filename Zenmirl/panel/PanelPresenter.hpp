#pragma once

#include "Zenmirl/common/AppContext.hpp"
#include "Zenmirl/common/WeakSelf.hpp"
#include "Zenmirl/page/PageListeners.hpp"
#include "Zenmirl/panel/ShowRequest.hpp"
#include "platform/Platform.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zenmirl {

class EditorPage;
class GenieView;
class MirlPanel;
class ResizeSurface;

// The panel on screen: showing and hiding it (one animation token, so that a newer run makes every
// older one's completion a no-op), pinning, presence tracking with click-through outside the paper,
// placement on a screen with the remembered size and positions, and the content view's logic. Main
// thread only; lives in a std::shared_ptr (its timers and callbacks hold it weakly).
class PanelPresenter : public platform::PanelDelegate, public PanelListener, public WeakSelf<PanelPresenter> {
public:
    PanelPresenter(AppContext& app, EditorPage& page);
    ~PanelPresenter() override;

    PanelPresenter(const PanelPresenter&) = delete;
    PanelPresenter& operator=(const PanelPresenter&) = delete;

    // Called once the panel is off screen, by a hide or a minimise.
    std::function<void()> leftScreen;

    // Reads the animation, paper size and position settings, applying their malformed-value rules.
    void restoreSettings();
    // Builds the panel at the remembered size with the page's web view and the content view, this
    // presenter the panel's delegate; `commandKey` gets its command-key shortcuts.
    void build(std::function<bool(std::uint16_t)> commandKey);

    // ---- Show and hide ---------------------------------------------------------------------------

    void show(const ShowRequest& request);
    // A hide already under way is neither restarted nor hurried.
    void hide(HideMode mode);
    // The page's own hide: at once.
    void hideAsked() override;
    // On screen and not minimised.
    bool isShowing() const;
    bool isVisible() const;
    bool isHiding() const { return hiding_; }
    // The panel takes focus and the page focuses its text; `done` runs once the page did.
    void activateEditor(std::function<void()> done = {});
    // The page's clipboard buttons: the editor takes focus, then the action goes to the focused view.
    void copyAsked() override;
    void pasteAsked() override;
    // No native renderer is showing anything (there is none, or its view is hidden).
    bool nativeViewIdle() const;
    // Ends the running show or hide where it stands: a newer token makes every older completion a
    // no-op, and the native renderer stops.
    void interrupt();
    // How many hides have finished since launch.
    int hideCount() const { return hideCount_; }

    // The page's animation settings: stored (outside the self-test) and sent back to the page.
    void setAnimationSettings(bool disabled, int showMs, int hideMs) override;
    void sendAnimationSettings();
    // The effective duration in seconds of a show or hide run (reduce motion caps it at 0.1).
    double animationDuration(bool show) const;
    bool animationsDisabled() const { return animationsDisabled_; }
    int showAnimationMs() const { return showAnimationMs_; }
    int hideAnimationMs() const { return hideAnimationMs_; }

    // ---- What holds the panel up -----------------------------------------------------------------

    // Every change tells the page.
    void setPinned(bool pinned);
    // The page's pin button: pinned or not, counting as the pointer's presence now.
    void pin(bool pinned) override;
    bool isPinned() const { return pinned_; }
    void setComposing(bool composing) override { composing_ = composing; }
    bool isComposing() const { return composing_; }
    // An open menu, alert or folder chooser.
    void setMenuOpen(bool open) { menuOpen_ = open; }
    bool isMenuOpen() const { return menuOpen_; }
    // The page's guide is at a step that waits for the user.
    void setGuideActive(bool active) { guideActive_ = active; }
    bool isGuideActive() const { return guideActive_; }

    // Presence: keeps the panel while the pointer is on the paper, its bridge or the drag handle, or
    // something holds it; starts a hide that coming back cancels otherwise. Without a point, reads
    // the pointer's location.
    void checkPresence(std::optional<platform::Point> point = std::nullopt);
    // The panel takes clicks only on and near the paper; a press keeps the state it began with.
    void updateMousePassthrough(platform::Point point, unsigned buttons);

    // ---- Placement -------------------------------------------------------------------------------

    void rememberSize();
    void rememberPosition();
    // Remembers size and position when the panel is on screen (at termination).
    void rememberPlacement();
    // Forgets the position on the panel's screen and shows it at the top again.
    void restoreTopPosition() override;
    void minimize();
    // Toggles between a paper that fills the visible frame and the frame before.
    void maximize();
    // The window system brought the minimised panel back.
    void windowDidDeminiaturize() override;
    void windowDidEndLiveResize() override { rememberSize(); }
    // The placement area of a screen (its frame with the top cut below the menu bar and camera).
    platform::Rect placementArea(const platform::Screen& screen) const;
    // The paper in screen coordinates.
    platform::Rect paperRect() const;
    // The screen the panel lies on, else the main screen.
    std::optional<platform::Screen> screen() const;
    // The remembered screen when it is attached, else `screen`.
    platform::Screen remembered(const platform::Screen& screen) const;
    const std::optional<std::string>& lastWindowScreen() const { return lastWindowScreen_; }
    // Screen key to {"x": fraction, "y": fraction}.
    const std::map<std::string, std::map<std::string, double>>& savedPositions() const {
        return savedPositions_;
    }
    platform::Size rememberedSize() const { return rememberedSize_; }

    // ---- Observations (the self-test and the tests read these) -----------------------------------

    // The current animation token.
    std::int64_t animationToken() const { return animationID_; }
    // The last moment the pointer counted as present (or something held the panel).
    double lastInside() const { return lastInside_; }
    // Until then a show is still appearing and presence leaves the panel alone.
    double appearingUntil() const { return appearingUntil_; }
    bool hideCancelsOnReentry() const { return cancelHideOnReentry_; }
    // The application that had focus before the show, to get it back at the end of the hide.
    const std::shared_ptr<platform::RunningApplication>& previousApp() const { return previousApp_; }
    // The paper fills the visible frame and the frame before is kept.
    bool isMaximized() const { return unzoomedFrame_.has_value(); }
    // The corridor from the trigger strip to the paper that keeps the panel while the pointer crosses.
    const std::optional<platform::ClosedPath>& bridgePath() const { return bridgePath_; }

    // ---- The native renderer's test (the self-test's genie mode) ---------------------------------

    // The renderer, null where the platform has none.
    GenieView* genie() const { return genie_.get(); }
    // Lets the renderer run in the self-test mode, which otherwise keeps it out.
    void allowGenieInSelfTest() { genieTesting_ = true; }
    // The last run's statistics, or its "error".
    const nlohmann::json& lastGenieStats() const { return lastGenieStats_; }
    // One animated show or hide, as a summon would run it; `done` gets the run's statistics.
    void testRun(bool show, std::function<void(const nlohmann::json& statistics)> done);
    // Starts a show, cancels it after `delay` and reports after 0.7 s whether the cancel left nothing
    // behind.
    void cancellationCheck(double delay, std::function<void(bool passed)> done);

    MirlPanel& panel() const { return *panel_; }
    platform::Panel& window() const;
    // The panel as the parent of sheets, null before it is built.
    std::shared_ptr<platform::Panel> sheetParent() const;

private:
    platform::Rect showPlacement(const platform::Screen& screen) const;
    void animateWindow(bool show, std::int64_t token, std::function<void()> completion);
    void pageAnimation(bool show, std::int64_t token, double duration, std::function<void()> completion);
    // A genie view exists, reduce motion is off, and no self-test keeps the genie out.
    bool genieAllowed() const;
    // One genie run; the first of the snapshot path and the fallback to take it owns it.
    struct GenieRun {
        bool show = true;
        std::int64_t token = 0;
        double duration = 0;
        std::function<void()> completion;
        bool handled = false;
        double t0 = 0;
        double t1 = 0;
    };
    void genieAnimation(const std::shared_ptr<GenieRun>& run);
    void genieSnapshot(const std::shared_ptr<GenieRun>& run);
    void startGenie(const std::shared_ptr<GenieRun>& run);
    void genieFallback(const std::shared_ptr<GenieRun>& run);
    void genieFinished(const std::shared_ptr<GenieRun>& run, const nlohmann::json& statistics);
    void hideCompletion(std::int64_t token);
    void stopNativeAnimation();
    void updateBridge(const platform::Screen& screen);
    void storePositions();
    void windowControlPressed(int index);
    void surfaceResized();
    void surfaceMoved();

    AppContext& app_;
    platform::Platform& platform_;
    EditorPage& page_;

    std::shared_ptr<MirlPanel> panel_;
    // The native renderer of the show and hide motion, absent where the platform has none; without
    // it the page does every motion.
    std::shared_ptr<GenieView> genie_;
    bool genieTesting_ = false;
    nlohmann::json lastGenieStats_ = nlohmann::json::object();

    std::int64_t animationID_ = 0;
    bool hiding_ = false;
    bool cancelHideOnReentry_ = false;
    double appearingUntil_ = 0;
    double lastInside_ = 0;
    int hideCount_ = 0;
    bool animationsDisabled_ = false;
    int showAnimationMs_ = 200;
    int hideAnimationMs_ = 200;

    bool pinned_ = false;
    bool composing_ = false;
    bool menuOpen_ = false;
    bool guideActive_ = false;
    std::shared_ptr<platform::RunningApplication> previousApp_;
    std::optional<platform::ClosedPath> bridgePath_;

    std::map<std::string, std::map<std::string, double>> savedPositions_;
    std::optional<std::string> lastWindowScreen_;
    std::optional<platform::Rect> unzoomedFrame_;
    platform::Size rememberedSize_{1132, 984};
};

} // namespace zenmirl
