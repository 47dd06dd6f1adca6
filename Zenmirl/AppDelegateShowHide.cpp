#include "Zenmirl/AppDelegate.hpp"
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
    // Without a native renderer the page does every motion.
    bool reduce = platform.workspace().accessibilityDisplayShouldReduceMotion();
    pageAnimation(*this, show, token, reduce, duration, std::move(completion));
}

void AppDelegate::stopNativeAnimation() {
    if (web)
        web->setHidden(false);
    if (panel)
        panel->window().setAlpha(1);
}

void AppDelegate::updateBridge(const platform::Screen& screen) {
    Rect strip = triggerRect(screen);
    Rect paper = PaperLayout::paperRect(panel->window().frame());
    double cx = std::min(std::max(strip.midX(), paper.minX() + 20), paper.maxX() - 20);
    double top = screen.frame.maxY();
    double paperTop = paper.maxY() - 2;
    bridgePath = platform::ClosedPath(
        {{strip.minX(), top}, {strip.maxX(), top}, {cx + 80, paperTop}, {cx - 80, paperTop}});
}

void AppDelegate::updateAnimationSettings() {
    js("window.zenMirl.animationSettings(" + std::string(boolText(animationsDisabled)) + "," +
       std::to_string(showAnimationMs) + "," + std::to_string(hideAnimationMs) + ")");
}

} // namespace zenmirl
