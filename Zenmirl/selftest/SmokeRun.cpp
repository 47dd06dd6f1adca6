// The smoke self-test: a throw-away run that loads a fixed one-note library, lets the page run its own
// checks, then drives the real show, hide, placement, window-control, keyboard, focus and
// pass-through code of this side, records each outcome under its name, and writes the results as
// JSON and a snapshot as PNG to the self-test folder. Each check starts from the state the previous
// one left. Nothing here is stored: the smoke mode keeps every setting write and the store away.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/MirlPanel.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/panel/PaperLayout.hpp"
#include "Zenmirl/panel/ResizeSurface.hpp"
#include "Zenmirl/panel/WindowControls.hpp"
#include "Zenmirl/selftest/SelfTestRun.hpp"
#include "Zenmirl/summon/Summoner.hpp"

#include <cmath>
#include <exception>
#include <set>

namespace zenmirl {

using nlohmann::json;
using platform::Point;
using platform::Rect;

namespace {

// Named outcomes of the native checks.
using CheckResults = std::map<std::string, bool>;

constexpr double pageCheckDelay = 1.0;
constexpr double tolerance = 1;
const std::string smokeReport = "zenmirl-smoke.json";
const std::string smokeSnapshot = "zenmirl-smoke.png";
const std::string focusPeerTitle = "Zenmirl焦点测试（临时）";

bool near(double a, double b, double within = tolerance) {
    return std::abs(a - b) <= within;
}

bool near(Point a, Point b) {
    return near(a.x, b.x) && near(a.y, b.y);
}

// Frames computed by the same rules come out equal up to rounding noise.
bool same(const Rect& a, const Rect& b) {
    constexpr double noise = 0.001;
    return near(a.minX(), b.minX(), noise) && near(a.minY(), b.minY(), noise) &&
           near(a.width(), b.width(), noise) && near(a.height(), b.height(), noise);
}

Rect paper(const AppDelegate& app) {
    return app.presenter().paperRect();
}

Point centre(const Rect& rect) {
    return {rect.midX(), rect.midY()};
}

bool visible(const AppDelegate& app) {
    return app.presenter().isVisible();
}

std::optional<platform::Screen> panelScreen(AppDelegate& app) {
    return app.presenter().screen();
}

void animationChecks(AppDelegate& app, platform::Platform& platform, CheckResults& results) {
    PanelPresenter& presenter = app.presenter();
    results["animationDefaults200ms"] = presenter.showAnimationMs() == 200 &&
                                        presenter.hideAnimationMs() == 200 && !presenter.animationsDisabled();

    presenter.setAnimationSettings(false, 350, 120);
    bool reduce = platform.workspace().accessibilityDisplayShouldReduceMotion();
    results["customAnimationDurations"] =
        near(presenter.animationDuration(true), reduce ? 0.1 : 0.35, 0.001) &&
        near(presenter.animationDuration(false), reduce ? 0.1 : 0.12, 0.001);

    presenter.setAnimationSettings(true, 350, 120);
    presenter.hide(HideMode::animated);
    results["disabledAnimationHidesImmediately"] = !visible(app) && !presenter.isHiding();

    app.openDraft();
    results["disabledAnimationShowsImmediately"] = visible(app) && presenter.window().alpha() == 1 &&
                                                   !app.page().view().isHidden() &&
                                                   presenter.nativeViewIdle();

    presenter.setAnimationSettings(false, 0, 0);
    presenter.hide(HideMode::animated);
    results["zeroDurationCompletesSynchronously"] =
        !visible(app) && !presenter.isHiding() && presenter.animationDuration(false) == 0;
    app.openDraft();

    presenter.setAnimationSettings(false, 200, 200);
}

void statusIconChecks(AppDelegate& app, CheckResults& results) {
    const auto& toggle = app.statusToggle();
    if (!toggle)
        return;
    app.toggleStatusIcon();
    results["statusIconCanShow"] = app.statusItem() && app.statusItem()->isVisible() && toggle->isOn();
    app.toggleStatusIcon();
    results["statusIconCanHide"] = app.statusItem() && !app.statusItem()->isVisible() && !toggle->isOn();
}

void shortcutChecks(AppDelegate& app, CheckResults& results) {
    Summoner& summoner = app.summoner();
    auto groups = [&summoner] { return summoner.enabledShortcuts(); };
    summoner.setShortcut(2, false);
    results["shortcutCanDisableCommand"] = groups() == std::set<int>{0, 1};
    summoner.setShortcut(0, false);
    summoner.setShortcut(1, false);
    results["shortcutsCanAllDisable"] = groups().empty();
    for (int group : {0, 1, 2})
        summoner.setShortcut(group, true);
    results["shortcutsCanReenable"] = groups() == std::set<int>{0, 1, 2};
}

bool hitsSurface(ResizeSurface& surface, Point location) {
    return surface.hitTest(location) == platform::HitTarget::surface;
}

void hitRegionChecks(ResizeSurface& surface, CheckResults& results) {
    Rect bounds = surface.bounds();
    results["rightResizeHitRegion"] =
        hitsSurface(surface, {bounds.maxX() - PaperLayout::marginRight, bounds.midY()});
    results["dragHandleHitRegion"] =
        hitsSurface(surface, {bounds.midX(), bounds.maxY() - PaperLayout::marginTop - 6});
    results["bottomResizeHitRegion"] = hitsSurface(surface, {bounds.midX(), PaperLayout::marginBottom});
}

bool buttonsAt(const WindowControls& controls, double alpha) {
    for (const auto& button : controls.buttons())
        if (button->alpha() != alpha)
            return false;
    return true;
}

void windowControlChecks(AppDelegate& app, ResizeSurface& surface, CheckResults& results) {
    WindowControls& controls = *surface.windowControls;
    platform::Panel& window = app.presenter().window();
    std::optional<platform::Screen> screen = panelScreen(app);
    if (!screen || controls.buttons().empty())
        return;

    Rect before = window.frame();
    controls.setHovered(true);
    controls.buttons().back()->performClick();
    results["maximizeUsesPaperBounds"] = same(paper(app), screen->visibleFrame);
    controls.buttons().back()->performClick();
    results["maximizeRestoresFrame"] = same(window.frame(), before);

    controls.setHovered(false);
    results["nativeWindowButtonsQuiet"] = controls.buttons().size() == 3 && buttonsAt(controls, 0);
    controls.setHovered(true);
    bool enabled = true;
    for (const auto& button : controls.buttons())
        enabled = enabled && button->isEnabled();
    results["nativeWindowButtonsReveal"] = buttonsAt(controls, 1) && enabled;

    controls.setHovered(false);
    Rect sheet = paper(app);
    surface.updateControls({sheet.midX(), sheet.maxY() - 14});
    results["topAreaRevealsWindowControls"] = controls.hovering();
    surface.updateControls(centre(sheet));
    results["bodyHidesWindowControls"] = !controls.hovering() && buttonsAt(controls, 0);
}

bool pressKey(AppDelegate& app, std::uint64_t flags, std::uint16_t keyCode, const std::string& characters,
              const std::string& unmodified) {
    platform::KeyEvent event;
    event.type = platform::EventType::keyDown;
    event.modifierFlags = flags;
    event.keyCode = keyCode;
    event.characters = characters;
    event.charactersIgnoringModifiers = unmodified;
    return app.presenter().window().performKeyEquivalent(event);
}

void keyboardChecks(AppDelegate& app, CheckResults& results, platform::Size& resized) {
    using platform::ModifierFlag::command;
    using platform::ModifierFlag::shift;
    PanelPresenter& presenter = app.presenter();
    platform::Panel& window = presenter.window();
    Rect frame = window.frame();
    window.setFrame({frame.minX(), frame.minY() + 80, frame.width() - 120, frame.height() - 80}, true);
    resized = window.frame().size;
    presenter.rememberSize();
    results["commandWHandled"] = pressKey(app, command, 13, "w", "w");
    results["commandWHidesWithoutQuitting"] = !visible(app);
    presenter.checkPresence();
    results["commandWStaysHidden"] = !visible(app);

    app.openDraft();
    int fontBefore = app.fontSize();
    results["commandPlusHandled"] =
        pressKey(app, shift | command, 24, "+", "=") && app.fontSize() == fontBefore + 1;
    results["commandMinusHandled"] = pressKey(app, command, 27, "-", "-") && app.fontSize() == fontBefore;
}

void placementChecks(AppDelegate& app, platform::Platform& platform, CheckResults& results,
                     platform::Size resized) {
    PanelPresenter& presenter = app.presenter();
    platform::Panel& window = presenter.window();
    std::optional<platform::Screen> screen = panelScreen(app);
    if (!screen)
        return;
    results["sizeSurvivesReopen"] = window.frame().size == resized;
    results["paperTouchesMenuBar"] = near(paper(app).maxY(), screen->visibleFrame.maxY());

    window.setFrame(window.frame().offsetBy(60, -60), true);
    Point noted = window.frame().origin;
    presenter.hide(HideMode::immediate);
    app.openDraft();
    results["movedPositionSurvivesReopen"] = near(window.frame().origin, noted);

    presenter.hide(HideMode::immediate);
    auto screens = platform.screens().screens();
    if (!screens.empty()) {
        presenter.show({screens.back(), false, "manual"});
        results["triggerReopensAtLastHiddenPosition"] = near(window.frame().origin, noted);
    }

    presenter.restoreTopPosition();
    if (auto now = panelScreen(app))
        results["restoreTopPosition"] = near(paper(app).maxY(), now->visibleFrame.maxY());
}

void doubleTapChecks(AppDelegate& app, CheckResults& results) {
    PanelPresenter& presenter = app.presenter();
    presenter.hide(HideMode::immediate);
    app.summoner().doubleTapped();
    results["doubleControlOpensForTyping"] =
        visible(app) && presenter.isPinned() && presenter.window().isKeyWindow();
    presenter.checkPresence();
    results["doubleControlStaysOpen"] = visible(app) && !presenter.isHiding() && presenter.isPinned();
    app.summoner().doubleTapped();
    results["doubleControlStartsHide"] = presenter.isHiding();
}

// The page's own results, or the "error" entry that takes their place.
json pageResults(const platform::ScriptResult& result) {
    if (!result.succeeded())
        return {{"error", *result.error}};
    if (!result.value || !result.value->is_object())
        return {{"error", "Invalid test response"}};
    return *result.value;
}

// A drag of the handle by `dy` points, as the pointer would make it: down, dragged, up.
void dragHandle(AppDelegate& app, ResizeSurface& surface, double dy) {
    platform::Panel& window = app.presenter().window();
    Rect sheet = paper(app);
    Point start{sheet.midX(), sheet.maxY() - 6};
    auto event = [&window](Point screenPoint, unsigned buttons) {
        Rect frame = window.frame();
        return platform::MouseEvent{
            {screenPoint.x - frame.minX(), screenPoint.y - frame.minY()}, screenPoint, buttons};
    };
    Point end{start.x, start.y + dy};
    surface.mouseDown(event(start, platform::MouseButton::left));
    surface.mouseDragged(event(end, platform::MouseButton::left));
    surface.mouseUp(event(end, 0));
}

void dragChecks(AppDelegate& app, ResizeSurface& surface, const Rect& area, CheckResults& results) {
    platform::Panel& window = app.presenter().window();
    Rect sheet = paper(app);
    window.setFrame(window.frame().offsetBy(0, area.maxY() - 100 - sheet.maxY()), true);
    platform::Size size = window.frame().size;
    dragHandle(app, surface, 94);
    results["dragPaperBackToTop"] = near(paper(app).maxY(), area.maxY());
    results["dragPreservesWindowSize"] = window.frame().size == size;
    dragHandle(app, surface, -64);
    results["dragPaperAwayFromTop"] = near(paper(app).maxY(), area.maxY() - 64);
    dragHandle(app, surface, 70);
    results["dragToTopAllowsShadowAboveScreen"] =
        near(paper(app).maxY(), area.maxY()) && window.frame().maxY() > area.maxY();
}

void edgeChecks(AppDelegate& app, const platform::Screen& screen, const Rect& area, CheckResults& results) {
    PanelPresenter& presenter = app.presenter();
    platform::Panel& window = presenter.window();
    Point bottomLeft = area.origin;
    window.setFrame(PaperLayout::draggedFrame(window.frame(), {-10000, -10000}, area), true);
    results["paperReachesScreenBottomLeft"] = near(paper(app).origin, bottomLeft);
    presenter.rememberPosition();
    presenter.show({screen, true, "manual"});
    results["bottomPositionSurvivesReopen"] = near(paper(app).origin, bottomLeft);
    window.setFrame(PaperLayout::draggedFrame(window.frame(), {10000, 80}, area), true);
    results["paperReachesRightEdge"] = near(paper(app).maxX(), area.maxX());
}

void handleAreaChecks(AppDelegate& app, ResizeSurface& surface, CheckResults& results) {
    Rect bounds = surface.bounds();
    results["expandedDragHandleHitRegion"] =
        hitsSurface(surface, {bounds.midX() + 85, bounds.maxY() - PaperLayout::marginTop - 24});
    Point aboveHandle{bounds.midX() + 150, bounds.maxY() - PaperLayout::marginTop + 16};
    results["hiddenHandleDoesNotCaptureExtraArea"] = !hitsSurface(surface, aboveHandle);
    surface.mouseEntered(platform::TrackingArea{surface.dragRect(), ""});
    results["hoverExpandsActualDragArea"] = hitsSurface(surface, aboveHandle);
    platform::Panel& window = app.presenter().window();
    Rect frame = window.frame();
    app.presenter().updateMousePassthrough({frame.minX() + aboveHandle.x, frame.minY() + aboveHandle.y}, 0);
    results["expandedHandleReceivesClick"] = !window.ignoresMouseEvents();
}

// The paper's drag handle and edges, the paper put back where it was.
CheckResults paperDragChecks(AppDelegate& app) {
    ResizeSurface* surface = app.presenter().panel().resizeSurface();
    platform::Panel& window = app.presenter().window();
    std::optional<platform::Screen> screen = window.screen();
    if (!surface || !screen)
        return {{"paperDragAvailable", false}};
    CheckResults results;
    Rect area = app.presenter().placementArea(*screen);
    Rect before = window.frame();
    dragChecks(app, *surface, area, results);
    edgeChecks(app, *screen, area, results);
    handleAreaChecks(app, *surface, results);
    window.setFrame(before, true);
    return results;
}

// Which window has the keyboard as the panel shows, hovers and pins beside a peer window, and where
// clicks go.
CheckResults focusChecks(AppDelegate& app, platform::Platform& platform) {
    std::optional<platform::Screen> screen = panelScreen(app);
    if (!screen)
        return {{"focusTestScreen", false}};
    CheckResults results;
    PanelPresenter& presenter = app.presenter();
    platform::Panel& window = presenter.window();
    platform::PanelConfiguration configuration;
    Rect visibleFrame = screen->visibleFrame;
    configuration.contentRect = {visibleFrame.minX() + 40, visibleFrame.minY() + 40, 300, 160};
    configuration.styleMask = platform::PanelStyle::titled | platform::PanelStyle::nonactivatingPanel;
    configuration.title = focusPeerTitle;
    auto peer = platform.makePanel(configuration);
    presenter.hide(HideMode::immediate);
    // Focus moves when the window system says so, not when it was asked for.
    auto peerKeyAlone = [&] {
        platform.application().synchronizeWindowSystem();
        return peer->isKeyWindow() && !window.isKeyWindow();
    };
    peer->makeKeyAndOrderFront();
    platform.application().synchronizeWindowSystem();
    results["focusPeerStartsKey"] = peer->isKeyWindow();

    presenter.show({*screen, false, "manual"});
    results["edgeMirlDoesNotTakeFocus"] = peerKeyAlone();
    presenter.checkPresence(centre(paper(app)));
    results["hoverDoesNotTakeFocus"] = peerKeyAlone();
    presenter.activateEditor();
    platform.application().synchronizeWindowSystem();
    results["explicitOpenCanFocus"] = window.isKeyWindow();

    peer->makeKey();
    presenter.setPinned(true);
    presenter.checkPresence(centre(paper(app)));
    results["otherWindowKeepsFocus"] = peerKeyAlone();

    Point margin{window.frame().minX() + 10, window.frame().minY() + 10};
    presenter.checkPresence(margin);
    results["pinnedReferenceStaysVisible"] = window.isVisible() && !presenter.isHiding();
    presenter.updateMousePassthrough(margin, 0);
    results["shadowPassesMouseEvents"] = window.ignoresMouseEvents();
    presenter.updateMousePassthrough(centre(paper(app)), 0);
    results["paperReceivesMouseEvents"] = !window.ignoresMouseEvents();
    results["dragRetainsMouseEvents"] = !window.ignoresMouseEvents();

    presenter.hide(HideMode::immediate);
    peer->orderOut();
    return results;
}

CheckResults nativeChecks(AppDelegate& app, platform::Platform& platform) {
    CheckResults results;
    animationChecks(app, platform, results);
    statusIconChecks(app, results);
    shortcutChecks(app, results);
    platform::Panel& window = app.presenter().window();
    results["resizableWindow"] = (window.styleMask() & platform::PanelStyle::resizable) != 0;
    results.merge(paperDragChecks(app));
    ResizeSurface* surface = app.presenter().panel().resizeSurface();
    if (surface) {
        hitRegionChecks(*surface, results);
        if (surface->windowControls)
            windowControlChecks(app, *surface, results);
    }
    results["supportsSystemMinimize"] = (window.styleMask() & platform::PanelStyle::miniaturizable) != 0;
    platform::Size resized;
    keyboardChecks(app, results, resized);
    placementChecks(app, platform, results, resized);
    doubleTapChecks(app, results);
    results.merge(focusChecks(app, platform));
    return results;
}

} // namespace

SelfTestRun::SelfTestRun(AppDelegate& app)
    : app_(app), context_(app.context()), platform_(app.context().platform) {}

void SelfTestRun::attach(const std::shared_ptr<AppDelegate>& app) {
    if (!app->context().smoke)
        return;
    app->setSelfTest([run = std::make_shared<SelfTestRun>(*app)] { run->start(); });
}

void SelfTestRun::start() {
    app_.openDraft();
    platform_.mainQueue().after(
        pageCheckDelay, weakly([](SelfTestRun& self) {
            self.app_.page().runSmokeTest(self.weakly(
                [](SelfTestRun& run, const platform::ScriptResult& answer) { run.finishSmokeTest(answer); }));
        }));
}

void SelfTestRun::finishSmokeTest(const platform::ScriptResult& pageAnswer) {
    json results = pageResults(pageAnswer);
    for (const auto& [key, passed] : nativeChecks(app_, platform_))
        results[key] = passed;
    app_.openDraft();
    app_.page().animate(true, true);
    writeSelfTestFile(smokeReport, results.dump(2, ' ', false, json::error_handler_t::replace));

    if (context_.hasArgument("--fold-preview")) {
        app_.previewFolds();
        return;
    }
    app_.page().view().takeSnapshot(
        weakly([](SelfTestRun& self, const std::optional<platform::Image>& image) {
            self.writeSelfTestPicture(smokeSnapshot, image);
            if (self.context_.hasArgument("--genie-test"))
                self.runGenieTest();
            else if (self.context_.hasArgument("--motion-frames"))
                self.captureMotionFrame(0);
            else
                self.platform_.application().terminate();
        }));
}

void SelfTestRun::writeSelfTestFile(const std::string& name, std::string bytes) {
    context_.writeReport(platform_.paths().selfTestFolder() / name, std::move(bytes));
}

void SelfTestRun::writeSelfTestPicture(const std::string& name, const std::optional<platform::Image>& image) {
    if (!image)
        return;
    if (auto png = platform_.pngEncoder().encode(*image))
        writeSelfTestFile(name, std::string(png->begin(), png->end()));
}

} // namespace zenmirl
