// Building the panel, and showing and hiding it. Every run takes a new animation token; a completion
// whose token is no longer the current one does nothing, so a show during a hide (or the reverse)
// leaves no stale step behind.
#include "Zenmirl/panel/PanelPresenter.hpp"

#include "Zenmirl/common/SettingValues.hpp"
#include "Zenmirl/common/TriggerStrip.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/GenieView.hpp"
#include "Zenmirl/panel/MirlPanel.hpp"
#include "Zenmirl/panel/PaperLayout.hpp"
#include "Zenmirl/panel/ResizeSurface.hpp"
#include "Zenmirl/panel/WindowControls.hpp"

#include <algorithm>

namespace zenmirl {

using platform::Point;
using platform::Rect;

namespace {

// A missing application counts as a different one. When nothing is frontmost, show() therefore
// stores null as the previous application, and the next hide gives focus back to nobody.
bool isThisApplication(platform::Platform& platform,
                       const std::shared_ptr<platform::RunningApplication>& running) {
    return running && running->processIdentifier() == platform.application().processIdentifier();
}

} // namespace

PanelPresenter::PanelPresenter(AppContext& app, EditorPage& page)
    : app_(app), platform_(app.platform), page_(page) {}

PanelPresenter::~PanelPresenter() = default;

void PanelPresenter::restoreSettings() {
    auto& defaults = platform_.defaults();
    animationsDisabled_ = settings::boolean(defaults.object("animationsDisabled")).value_or(false);
    showAnimationMs_ = settings::animationMilliseconds(defaults.object("showAnimationMs"));
    hideAnimationMs_ = settings::animationMilliseconds(defaults.object("hideAnimationMs"));
    // The stored size is that of the paper, while rememberedSize_ is the whole frame, so the
    // margins are added here. Without a usable stored size the current value stays.
    if (auto paper = settings::paperSize(defaults.object("contentWidth"), defaults.object("contentHeight"),
                                         defaults.object("paperWidth"), defaults.object("paperHeight")))
        rememberedSize_ = {paper->width + PaperLayout::marginWidth,
                           paper->height + PaperLayout::marginHeight};
    savedPositions_ = settings::windowPositions(defaults.object("windowPositions"));
    lastWindowScreen_ = settings::string(defaults.object("lastWindowScreen"));
}

void PanelPresenter::build(std::function<bool(std::uint16_t)> commandKey) {
    platform::PanelConfiguration configuration;
    configuration.contentRect = Rect({0, 0}, rememberedSize_);
    configuration.styleMask = platform::PanelStyle::closable | platform::PanelStyle::miniaturizable |
                              platform::PanelStyle::resizable | platform::PanelStyle::nonactivatingPanel;
    configuration.title = "Zenmirl";
    configuration.level = platform::WindowLevel::floating;
    configuration.collectionBehavior =
        platform::CollectionBehavior::canJoinAllSpaces | platform::CollectionBehavior::fullScreenAuxiliary;
    configuration.floatingPanel = true;
    configuration.background = platform::PanelBackground::clear;
    configuration.minSize = PaperLayout::minimumFrameSize;
    configuration.paperRect = PaperLayout::paperRect(configuration.contentRect);
    auto window = platform_.makePanel(configuration);
    panel_ = std::make_shared<MirlPanel>(window);
    window->setDelegate(weak_from_this());
    panel_->command = std::move(commandKey);

    Rect frame({0, 0}, window->frame().size);
    window->setWebView(page_.sharedView());
    genie_ = GenieView::make(platform_, frame);
    if (genie_)
        window->setGpuView(genie_->gpuView());

    auto surface = std::make_shared<ResizeSurface>(frame.size, platform_.screens(), platform_.pointer());
    surface->resized = weakly([](PanelPresenter& self) { self.surfaceResized(); });
    surface->moved = weakly([](PanelPresenter& self) { self.surfaceMoved(); });
    surface->dragHoverChanged =
        weakly([](PanelPresenter& self, bool hovering) { self.page_.setDragHover(hovering); });
    auto controls = std::make_shared<WindowControls>(window, PaperLayout::windowControlsFrame(frame.size));
    controls->action = weakly([](PanelPresenter& self, int index) { self.windowControlPressed(index); });
    surface->windowControls = controls;
    panel_->setContentView(surface);
    surface->attach(window);
}

// Call this only after build(); sheetParent() and isVisible() also work before it.
platform::Panel& PanelPresenter::window() const {
    return panel_->window();
}

std::shared_ptr<platform::Panel> PanelPresenter::sheetParent() const {
    return panel_ ? panel_->native() : nullptr;
}

bool PanelPresenter::isVisible() const {
    return panel_ && panel_->window().isVisible();
}

bool PanelPresenter::isShowing() const {
    return isVisible() && !panel_->window().isMiniaturized();
}

double PanelPresenter::animationDuration(bool show) const {
    double duration = (show ? showAnimationMs_ : hideAnimationMs_) / 1000.0;
    if (platform_.workspace().accessibilityDisplayShouldReduceMotion() && duration > 0.1)
        duration = 0.1;
    return duration;
}

void PanelPresenter::setAnimationSettings(bool disabled, int showMs, int hideMs) {
    animationsDisabled_ = disabled;
    showAnimationMs_ = showMs;
    hideAnimationMs_ = hideMs;
    app_.remember("animationsDisabled", animationsDisabled_);
    app_.remember("showAnimationMs", showAnimationMs_);
    app_.remember("hideAnimationMs", hideAnimationMs_);
    sendAnimationSettings();
}

void PanelPresenter::sendAnimationSettings() {
    page_.animationSettings(animationsDisabled_, showAnimationMs_, hideAnimationMs_);
}

void PanelPresenter::setPinned(bool pinned) {
    pinned_ = pinned;
    page_.setPinned(pinned_);
}

// Unlike setPinned(), this also sets lastInside_ to the current time, as show() does.
void PanelPresenter::pin(bool pinned) {
    setPinned(pinned);
    lastInside_ = platform_.clock().uptime();
}

platform::Screen PanelPresenter::remembered(const platform::Screen& screen) const {
    if (lastWindowScreen_) {
        for (const platform::Screen& attached : platform_.screens().screens())
            if (PaperLayout::screenKey(attached) == *lastWindowScreen_)
                return attached;
    }
    return screen;
}

void PanelPresenter::show(const ShowRequest& request) {
    platform::Panel& window = panel_->window();
    if (window.isMiniaturized())
        window.deminiaturize();

    // The panel comes back on the screen where it last was, as long as that screen is attached.
    platform::Screen display = remembered(request.screen);

    // While the panel already has focus (a show during a hide, a re-placement) the application it took
    // focus from is still the one to give it back to.
    if (auto frontmost = platform_.workspace().frontmostApplication();
        !isThisApplication(platform_, frontmost))
        previousApp_ = frontmost;

    // The frame is set before the bridge is computed, because the bridge leads to the paper.
    window.setFrame(showPlacement(display), true);
    // The bridge starts at the strip the pointer came from, even when the paper is on another screen.
    updateBridge(request.screen);
    setPinned(request.fixed);
    // The new number makes a hide still under way stale. Its completion then returns before it
    // resets anything, so hiding_ has to be cleared here.
    ++animationID_;
    hiding_ = false;

    double now = platform_.clock().uptime();
    // This is a first estimate: animateWindow() sets it to the current time when there is no
    // animation, and pageAnimation() replaces it with a slightly later end.
    appearingUntil_ = now + (animationsDisabled_ ? 0 : std::max(0.0, animationDuration(true)));
    lastInside_ = now;
    // This also sets the panel's alpha back to 1, so it has to come before the alpha of 0 for a
    // genie run.
    stopNativeAnimation();
    // A genie run makes the panel visible with its first frame.
    if (genieAllowed() && !animationsDisabled_ && animationDuration(true) > 0)
        window.setAlpha(0);

    Point pointer = platform_.pointer().location();
    updateMousePassthrough(pointer, platform_.pointer().pressedButtons());
    if (ResizeSurface* surface = panel_->resizeSurface())
        surface->updateControls(pointer);
    window.orderFrontRegardless();
    // The panel is already ordered front at this point, and a show has nothing left to do at its
    // end, hence the empty completion.
    animateWindow(true, animationID_, {});
    if (request.fixed)
        activateEditor();
    page_.guideShown(request.reason);
}

// Requests are dropped while the panel is not visible or a hide is already running, whatever their
// mode, so one hide cannot start twice.
void PanelPresenter::hide(HideMode mode) {
    if (!isVisible() || hiding_)
        return;
    page_.guideHidden();
    // Size and position are saved while the panel is still up, before any animation or ordering
    // out.
    rememberSize();
    rememberPosition();
    hiding_ = true;
    cancelHideOnReentry_ = mode == HideMode::untilReentry;
    // The number is taken before the mode is looked at. An immediate hide passes it straight to
    // hideCompletion(), where it is still current, so the panel is gone when this method returns.
    std::int64_t token = ++animationID_;
    if (mode == HideMode::immediate) {
        stopNativeAnimation();
        hideCompletion(token);
        return;
    }
    animateWindow(false, token, weakly([token](PanelPresenter& self) { self.hideCompletion(token); }));
}

void PanelPresenter::hideAsked() {
    hide(HideMode::immediate);
}

// The one place where a hide takes effect: the panel goes off screen and the state of the showing
// is reset. If a show, an interrupt or another hide took a newer number, nothing happens and the
// panel stays as that later step left it.
void PanelPresenter::hideCompletion(std::int64_t token) {
    if (token != animationID_)
        return;
    platform::Panel& window = panel_->window();
    // Read before the panel is ordered out, since it may no longer be the key window afterwards.
    bool wasKey = window.isKeyWindow();
    // The buttons are invisible the next time the panel is shown.
    if (ResizeSurface* surface = panel_->resizeSurface(); surface && surface->windowControls)
        surface->windowControls->setHovered(false);
    window.orderOut();
    if (leftScreen)
        leftScreen();
    ++hideCount_;
    setPinned(false);
    composing_ = false;
    hiding_ = false;
    // Focus goes back only when the panel had it and nobody else has taken it meanwhile.
    if (wasKey && previousApp_ && !previousApp_->isTerminated() &&
        isThisApplication(platform_, platform_.workspace().frontmostApplication()))
        previousApp_->activate();
    // Dropped whether or not focus was given back, so the next show picks its own application. A
    // show that interrupts a hide never gets here and can keep the earlier one.
    previousApp_.reset();
    if (!app_.smoke)
        platform_.application().setActivationPolicy(platform::ActivationPolicy::accessory);
}

// Chooses between three ways: no animation, the genie run, or the page's own styles. In the first
// the completion runs before this method returns, so callers must have their state in place
// beforehand; hide() sets hiding_ and the token first for that reason.
void PanelPresenter::animateWindow(bool show, std::int64_t token, std::function<void()> completion) {
    double duration = animationDuration(show);
    if (animationsDisabled_ || duration <= 0) {
        stopNativeAnimation();
        page_.prepareNativeAnimation();
        // Without an animation the panel counts as fully shown from now on.
        if (show)
            appearingUntil_ = platform_.clock().uptime();
        if (completion)
            completion();
        return;
    }
    if (genieAllowed()) {
        // The completion moves into the shared run record, which from here on carries the show
        // flag, token and duration as well.
        genieAnimation(std::make_shared<GenieRun>(GenieRun{show, token, duration, std::move(completion)}));
        return;
    }
    pageAnimation(show, token, duration, std::move(completion));
}

// The page moves the paper itself with its own styles; the run ends by timer.
void PanelPresenter::pageAnimation(bool show, std::int64_t token, double duration,
                                   std::function<void()> completion) {
    // A call for a run that has been replaced must not move the paper or stop the newer animation.
    if (token != animationID_)
        return;
    // The page has to be visible and the panel opaque before the page's styles can show anything.
    stopNativeAnimation();
    bool reduce = platform_.workspace().accessibilityDisplayShouldReduceMotion();
    page_.animate(show, reduce, duration * 1000);
    // The appearing phase outlasts the completion timer a little: for 0.2 s the timer fires at
    // 0.22 s and the phase ends at 0.25 s.
    if (show)
        appearingUntil_ = platform_.clock().uptime() + duration + 0.05;
    // The timer is not cancelled when another run starts. It fires anyway and finds that its token
    // is out of date.
    platform_.mainQueue().after(duration + 0.02, weakly([token, completion](PanelPresenter& self) {
                                    if (token == self.animationID_ && completion)
                                        completion();
                                }));
}

// Ends a running show or hide where it stands. The new token drops its completion, so the panel is
// not ordered out, and with hiding_ cleared a later hide() is accepted again.
void PanelPresenter::interrupt() {
    ++animationID_;
    hiding_ = false;
    stopNativeAnimation();
}

// Brings the panel back to its plain state: no genie run, page visible, full alpha. It can be
// called at any time, even before build(), and leaves the token alone, so a caller that must also
// cancel a page animation's timer has to advance animationID_ itself.
void PanelPresenter::stopNativeAnimation() {
    if (genie_)
        genie_->stop();
    if (page_.sharedView())
        page_.view().setHidden(false);
    if (panel_)
        panel_->window().setAlpha(1);
}

// The panel becomes key before the page view takes the keyboard. With a callback, done runs when
// the page answers the focus call, and the answer itself is ignored.
void PanelPresenter::activateEditor(std::function<void()> done) {
    if (panel_)
        panel_->window().makeKey();
    page_.view().becomeFirstResponder();
    if (!done) {
        page_.focus();
        return;
    }
    page_.focus([done = std::move(done)](const std::optional<nlohmann::json>&) { done(); });
}

void PanelPresenter::copyAsked() {
    activateEditor([app = &platform_.application()] { app->sendAction(platform::StandardAction::copy); });
}

void PanelPresenter::pasteAsked() {
    activateEditor([app = &platform_.application()] { app->sendAction(platform::StandardAction::paste); });
}

void PanelPresenter::updateBridge(const platform::Screen& screen) {
    Rect strip = TriggerStrip::rect(screen);
    Rect paper = paperRect();
    // The lower end is centred under the strip but kept at least 20 points inside the paper's
    // sides. With the strip's middle at 500 and a paper from 600 to 1000, the centre is 620 and
    // the lower edge runs from 540 to 700.
    double cx = std::min(std::max(strip.midX(), paper.minX() + 20), paper.maxX() - 20);
    // One point above the screen: a pointer pinned at the top edge lies on the top (the screen's rule
    // counts the top in), which the path's half-open crossing rule would leave outside.
    double top = screen.frame.maxY() + 1;
    // Two points below the paper's top edge, so that the bridge overlaps the paper and leaves no
    // gap between them. Y grows upwards here.
    double paperTop = paper.maxY() - 2;
    bridgePath_ = platform::ClosedPath(
        {{strip.minX(), top}, {strip.maxX(), top}, {cx + 80, paperTop}, {cx - 80, paperTop}});
}

// The close button hides the panel at once and does not destroy it. Any index other than close and
// miniaturize maximizes.
void PanelPresenter::windowControlPressed(int index) {
    switch (index) {
    case WindowControls::closeIndex:
        hide(HideMode::immediate);
        break;
    case WindowControls::miniaturizeIndex:
        minimize();
        break;
    default:
        maximize();
        break;
    }
}

} // namespace zenmirl
