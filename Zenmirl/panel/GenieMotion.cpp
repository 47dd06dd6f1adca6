// The native show and hide motion: the page is photographed in its resting layout and the picture
// warped on the GPU while the web view is hidden; whatever keeps the picture from coming in time
// hands the run to the page. The genie self-test's runs go through the same path.
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/GenieView.hpp"
#include "Zenmirl/panel/MirlPanel.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/panel/PaperLayout.hpp"

#include <algorithm>
#include <exception>

namespace zenmirl {

using platform::Rect;

namespace {

// How long a genie run waits for the page's picture before the page animates instead.
constexpr double genieSnapshotWait = 0.45;
constexpr double cancelSettleTime = 0.7;

// A paper dragged well below the top of its screen bursts from its centre instead of being drawn
// into the top edge.
bool burstsFromCentre(const platform::Panel& window) {
    Rect frame = window.frame();
    double paperTop = PaperLayout::paperRect(frame).maxY();
    std::optional<platform::Screen> screen = window.screen();
    if (!screen)
        return frame.maxY() - paperTop > 96;
    double threshold = std::clamp(0.12 * screen->visibleFrame.height(), 80.0, 160.0);
    return screen->visibleFrame.maxY() - paperTop > threshold;
}

} // namespace

bool PanelPresenter::genieAllowed() const {
    return genie_ && !platform_.workspace().accessibilityDisplayShouldReduceMotion() &&
           !(app_.smoke && !genieTesting_);
}

bool PanelPresenter::nativeViewIdle() const {
    return !genie_ || genie_->gpuView()->isHidden();
}

void PanelPresenter::genieAnimation(const std::shared_ptr<GenieRun>& run) {
    run->t0 = platform_.clock().mediaTime();
    if (run->show)
        appearingUntil_ = platform_.clock().uptime() + run->duration + 0.5;
    // A page that painted its resting paper and has not moved since is photographed from what the web
    // view last showed: asking the page first costs a round trip to its process, and a tenth of a
    // second or more from an ordered-out panel, whose page only paints again once it is on screen.
    if (page_.isReady() && page_.paintedAtRest()) {
        if (auto picture = page_.view().composedPicture()) {
            try {
                genie_->load(picture);
                startGenie(run);
                return;
            } catch (const std::exception&) {
            }
        }
    }
    platform_.mainQueue().after(genieSnapshotWait,
                                weakly([run](PanelPresenter& self) { self.genieFallback(run); }));
    page_.restForSnapshot(weakly([run](PanelPresenter& self, const platform::ScriptResult& result) {
        if (run->token != self.animationID_ || run->handled)
            return;
        if (!result.succeeded()) {
            self.genieFallback(run);
            return;
        }
        self.genieSnapshot(run);
    }));
}

void PanelPresenter::genieSnapshot(const std::shared_ptr<GenieRun>& run) {
    page_.view().takeSnapshot(
        weakly([run](PanelPresenter& self, const std::optional<platform::Image>& image) {
            if (run->token != self.animationID_ || run->handled)
                return;
            try {
                self.genie_->load(image);
            } catch (const std::exception&) {
                self.genieFallback(run);
                return;
            }
            self.startGenie(run);
        }));
}

void PanelPresenter::startGenie(const std::shared_ptr<GenieRun>& run) {
    run->handled = true;
    run->t1 = platform_.clock().mediaTime();
    page_.view().setHidden(true);
    if (run->show)
        appearingUntil_ = platform_.clock().uptime() + run->duration + 0.05;
    platform::Panel& window = panel_->window();
    std::optional<platform::Screen> screen = window.screen();
    int fps = std::max(60, screen ? screen->maximumFramesPerSecond : 60);
    genie_->startRun(run->show, run->duration, burstsFromCentre(window), fps,
                     weakly([run](PanelPresenter& self, const nlohmann::json& statistics) {
                         self.genieFinished(run, statistics);
                     }));
    window.setAlpha(1);
}

void PanelPresenter::genieFallback(const std::shared_ptr<GenieRun>& run) {
    if (run->handled || run->token != animationID_)
        return;
    run->handled = true;
    lastGenieStats_ = {{"error", "Snapshot unavailable; used fallback"}};

    pageAnimation(run->show, run->token, run->duration, run->completion);
}

void PanelPresenter::genieFinished(const std::shared_ptr<GenieRun>& run, const nlohmann::json& statistics) {
    if (run->token != animationID_)
        return;
    lastGenieStats_ = statistics;
    lastGenieStats_["snapshotMs"] = (run->t1 - run->t0) * 1000;

    stopNativeAnimation();
    if (run->show && panel_->window().isKeyWindow()) {
        page_.view().becomeFirstResponder();
        page_.focus();
    }
    if (run->completion)
        run->completion();
}

void PanelPresenter::testRun(bool show, std::function<void(const nlohmann::json& statistics)> done) {
    std::int64_t token = ++animationID_;
    if (show)
        panel_->window().setAlpha(0);
    animateWindow(show, token,
                  weakly([done = std::move(done)](PanelPresenter& self) { done(self.lastGenieStats_); }));
}

void PanelPresenter::cancellationCheck(double delay, std::function<void(bool passed)> done) {
    auto completed = std::make_shared<bool>(false);
    std::int64_t token = ++animationID_;
    panel_->window().setAlpha(0);
    animateWindow(true, token, [completed] { *completed = true; });
    platform_.mainQueue().after(delay, weakly([](PanelPresenter& self) {
                                    ++self.animationID_;
                                    self.stopNativeAnimation();
                                }));
    platform_.mainQueue().after(cancelSettleTime, weakly([completed, done](PanelPresenter& self) {
                                    const auto& view = *self.genie_->gpuView();
                                    done(!*completed && view.isPaused() && view.isHidden() &&
                                         !self.page_.view().isHidden() && self.panel_->window().alpha() == 1);
                                }));
}

} // namespace zenmirl
