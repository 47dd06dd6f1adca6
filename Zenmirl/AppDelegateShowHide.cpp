#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/GenieView.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "Zenmirl/PageLiterals.hpp"
#include "Zenmirl/PaperLayout.hpp"
#include "Zenmirl/ResizeSurface.hpp"
#include "Zenmirl/WindowControls.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace zenmirl {

using platform::Point;
using platform::Rect;

namespace {

// A number of milliseconds as the page expects it: always with a fractional part (200.0, 12.5).
std::string decimalWithFraction(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

// How long a genie run waits for the page's picture before the page animates instead.
constexpr double genieSnapshotWait = 0.45;

// The page moves the paper itself with its own styles; the run ends by timer.
void pageAnimation(AppDelegate& app, bool show, std::int64_t token, bool reduce, double duration,
                   std::function<void()> completion) {
    if (token != app.animationID)
        return;
    app.stopNativeAnimation();
    app.js("window.zenMirl.animate(" + std::string(boolText(show)) + ", " + boolText(reduce) + ", " +
           decimalWithFraction(duration * 1000) + ")");
    double now = app.platform.clock().uptime();
    if (show)
        app.appearingUntil = now + duration + 0.05;
    app.platform.mainQueue().after(duration + 0.02, app.weakly([token, completion](AppDelegate& self) {
        if (token == self.animationID && completion)
            completion();
    }));
}

void withoutAnimation(AppDelegate& app, bool show, const std::function<void()>& completion) {
    app.stopNativeAnimation();
    app.js("window.zenMirl.prepareNativeAnimation()");
    if (show)
        app.appearingUntil = app.platform.clock().uptime();
    if (completion)
        completion();
}

// The first of the snapshot path and the fallback to take a genie run owns it.
struct GenieRun {
    bool show = true;
    std::int64_t token = 0;
    bool reduce = false;
    double duration = 0;
    std::function<void()> completion;
    bool handled = false;
    double t0 = 0;
    double t1 = 0;
};

void genieFallback(AppDelegate& app, const std::shared_ptr<GenieRun>& run) {
    if (run->handled || run->token != app.animationID)
        return;
    run->handled = true;
    app.lastGenieStats = {{"error", "Snapshot unavailable; used fallback"}};
    pageAnimation(app, run->show, run->token, run->reduce, run->duration, run->completion);
}

void genieFinished(AppDelegate& app, const std::shared_ptr<GenieRun>& run, const nlohmann::json& statistics) {
    if (run->token != app.animationID)
        return;
    app.lastGenieStats = statistics;
    app.lastGenieStats["snapshotMs"] = (run->t1 - run->t0) * 1000;
    app.stopNativeAnimation();
    if (run->show && app.panel->window().isKeyWindow()) {
        app.web->becomeFirstResponder();
        app.js("window.zenMirl.focus()");
    }
    if (run->completion)
        run->completion();
}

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

void startGenie(AppDelegate& app, const std::shared_ptr<GenieRun>& run) {
    run->handled = true;
    run->t1 = app.platform.clock().mediaTime();
    app.web->setHidden(true);
    if (run->show)
        app.appearingUntil = app.platform.clock().uptime() + run->duration + 0.05;
    platform::Panel& window = app.panel->window();
    std::optional<platform::Screen> screen = window.screen();
    int fps = std::max(60, screen ? screen->maximumFramesPerSecond : 60);
    app.genie->startRun(run->show, run->duration, burstsFromCentre(window), fps,
                        app.weakly([run](AppDelegate& self, const nlohmann::json& statistics) {
                            genieFinished(self, run, statistics);
                        }));
    window.setAlpha(1);
}

// The page is photographed in its resting layout and the picture warped on the GPU while the web
// view is hidden; whatever keeps the picture from coming in time hands the run to the page.
void genieAnimation(AppDelegate& app, const std::shared_ptr<GenieRun>& run) {
    run->t0 = app.platform.clock().mediaTime();
    if (run->show)
        app.appearingUntil = app.platform.clock().uptime() + run->duration + 0.5;
    app.platform.mainQueue().after(genieSnapshotWait,
                                   app.weakly([run](AppDelegate& self) { genieFallback(self, run); }));
    // Two animation frames later the page has painted its resting layout.
    app.web->callAsyncJavaScript(
        "window.zenMirl.prepareNativeAnimation(); "
        "await new Promise(r=>requestAnimationFrame(()=>requestAnimationFrame(r)));",
        app.weakly([run](AppDelegate& self, const platform::ScriptResult& result) {
            if (run->token != self.animationID || run->handled)
                return;
            if (!result.succeeded()) {
                genieFallback(self, run);
                return;
            }
            self.web->takeSnapshot(
                self.weakly([run](AppDelegate& app, const std::optional<platform::Image>& image) {
                    if (run->token != app.animationID || run->handled)
                        return;
                    try {
                        app.genie->load(image);
                    } catch (const std::exception&) {
                        genieFallback(app, run);
                        return;
                    }
                    startGenie(app, run);
                }));
        }));
}

bool isThisApplication(AppDelegate& app, const std::shared_ptr<platform::RunningApplication>& running) {
    return running && running->processIdentifier() == app.platform.application().processIdentifier();
}

} // namespace

double AppDelegate::animationDuration(bool show) const {
    double duration = (show ? showAnimationMs : hideAnimationMs) / 1000.0;
    if (platform.workspace().accessibilityDisplayShouldReduceMotion() && duration > 0.1)
        duration = 0.1;
    return duration;
}

void AppDelegate::show(const platform::Screen& screen, bool fixed, const std::string& reason) {
    platform::Panel& window = panel->window();
    if (window.isMiniaturized())
        window.deminiaturize();

    // The panel comes back on the screen where it last was, as long as that screen is attached.
    platform::Screen display = screen;
    if (lastWindowScreen) {
        for (const platform::Screen& attached : platform.screens().screens()) {
            if (screenKey(attached) == *lastWindowScreen) {
                display = attached;
                break;
            }
        }
    }

    // While the panel already has focus (a show during a hide, a re-placement) the application it took
    // focus from is still the one to give it back to.
    if (auto frontmost = platform.workspace().frontmostApplication(); !isThisApplication(*this, frontmost))
        previousApp = frontmost;

    window.setFrame(showPlacement(display), true);
    // The bridge starts at the strip the pointer came from, even when the paper is on another screen.
    updateBridge(screen);
    pinned = fixed;
    ++animationID;
    hiding = false;

    double now = platform.clock().uptime();
    appearingUntil = now + (animationsDisabled ? 0 : std::max(0.0, animationDuration(true)));
    lastInside = now;
    stopNativeAnimation();
    // A genie run makes the panel visible with its first frame.
    if (genieAllowed() && !animationsDisabled && animationDuration(true) > 0)
        window.setAlpha(0);

    Point pointer = platform.pointer().location();
    updateMousePassthrough(pointer, platform.pointer().pressedButtons());
    if (ResizeSurface* surface = panel->resizeSurface())
        surface->updateControls(pointer);
    window.orderFrontRegardless();
    animateWindow(true, animationID, {});
    if (fixed)
        activateEditor();
    js("window.zenMirl.guideShown(" + stringLiteral(reason) + ")");
}

void AppDelegate::hide(bool immediate, bool cancelOnReentry) {
    // A hide already under way is neither restarted nor hurried.
    if (!panel || !panel->window().isVisible() || hiding)
        return;
    js("window.zenMirl.guideHidden()");
    rememberSize();
    rememberPosition();
    hiding = true;
    cancelHideOnReentry = cancelOnReentry;
    std::int64_t token = ++animationID;
    if (immediate) {
        stopNativeAnimation();
        hideCompletion(token);
        return;
    }
    animateWindow(false, token, weakly([token](AppDelegate& self) { self.hideCompletion(token); }));
}

void AppDelegate::hideCompletion(std::int64_t token) {
    if (token != animationID)
        return;
    platform::Panel& window = panel->window();
    bool wasKey = window.isKeyWindow();
    // The buttons are invisible the next time the panel is shown.
    if (ResizeSurface* surface = panel->resizeSurface(); surface && surface->windowControls)
        surface->windowControls->setHovered(false);
    window.orderOut();
    edgePush.reset();
    ++hideCount;
    pinned = false;
    composing = false;
    hiding = false;
    // Focus goes back only when the panel had it and nobody else has taken it meanwhile.
    if (wasKey && previousApp && !previousApp->isTerminated() &&
        isThisApplication(*this, platform.workspace().frontmostApplication()))
        previousApp->activate();
    previousApp.reset();
    if (!smoke)
        platform.application().setActivationPolicy(platform::ActivationPolicy::accessory);
}

void AppDelegate::animateWindow(bool show, std::int64_t token, std::function<void()> completion) {
    double duration = animationDuration(show);
    if (animationsDisabled || duration <= 0) {
        withoutAnimation(*this, show, completion);
        return;
    }
    bool reduce = platform.workspace().accessibilityDisplayShouldReduceMotion();
    if (genieAllowed()) {
        genieAnimation(*this, std::make_shared<GenieRun>(
                                  GenieRun{show, token, reduce, duration, std::move(completion)}));
        return;
    }
    pageAnimation(*this, show, token, reduce, duration, std::move(completion));
}

bool AppDelegate::genieAllowed() const {
    return genie && !platform.workspace().accessibilityDisplayShouldReduceMotion() &&
           !(smoke && !genieTesting);
}

void AppDelegate::stopNativeAnimation() {
    if (genie)
        genie->stop();
    if (web)
        web->setHidden(false);
    if (panel)
        panel->window().setAlpha(1);
}

void AppDelegate::updateBridge(const platform::Screen& screen) {
    Rect strip = triggerRect(screen);
    Rect paper = PaperLayout::paperRect(panel->window().frame());
    double cx = std::min(std::max(strip.midX(), paper.minX() + 20), paper.maxX() - 20);
    // One point above the screen: a pointer pinned at the top edge lies on the top (the screen's
    // rule counts the top in), which the path's half-open crossing rule would leave outside.
    double top = screen.frame.maxY() + 1;
    double paperTop = paper.maxY() - 2;
    bridgePath = platform::ClosedPath(
        {{strip.minX(), top}, {strip.maxX(), top}, {cx + 80, paperTop}, {cx - 80, paperTop}});
}

void AppDelegate::updateAnimationSettings() {
    js("window.zenMirl.animationSettings(" + std::string(boolText(animationsDisabled)) + "," +
       std::to_string(showAnimationMs) + "," + std::to_string(hideAnimationMs) + ")");
}

} // namespace zenmirl
