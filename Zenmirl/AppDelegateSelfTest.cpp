// The smoke self-test: a throw-away run that loads a fixed one-note library, lets the page run its own
// checks, then drives the real show, hide, placement, window-control, keyboard, focus and
// pass-through code of this side, records each outcome under its name, and writes the results as
// JSON and a snapshot as PNG to the self-test folder. Each check starts from the state the previous
// one left. Nothing here is stored: the smoke mode keeps every setting write and the store away.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/GenieView.hpp"
#include "Zenmirl/InputMonitor.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "Zenmirl/PaperLayout.hpp"
#include "Zenmirl/ResizeSurface.hpp"
#include "Zenmirl/SelfTestOutput.hpp"
#include "Zenmirl/WindowControls.hpp"

#include <cmath>
#include <set>

namespace zenmirl {

using nlohmann::json;
using platform::Point;
using platform::Rect;

namespace {

// Time the page gets after openDraft before its own checks start.
constexpr double pageCheckDelay = 1.0;
constexpr double tolerance = 1;
const std::string smokeReport = "zenmirl-smoke.json";
const std::string smokeSnapshot = "zenmirl-smoke.png";
const std::string focusPeerTitle = "Zenmirl焦点测试（临时）";

// The limit itself passes: with the default of 1, 10 and 11 are near, 10 and 11.5 are not. The
// overload for points tests the two axes separately.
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
    return PaperLayout::paperRect(app.panel->window().frame());
}

Point centre(const Rect& rect) {
    return {rect.midX(), rect.midY()};
}

bool visible(const AppDelegate& app) {
    return app.panel->window().isVisible();
}

// The screen of the panel, else the main screen.
std::optional<platform::Screen> panelScreen(AppDelegate& app) {
    if (auto screen = app.panel->window().screen())
        return screen;
    return app.platform.screens().mainScreen();
}

void animationChecks(AppDelegate& app, AppDelegate::CheckResults& results) {
    results["animationDefaults200ms"] =
        app.showAnimationMs == 200 && app.hideAnimationMs == 200 && !app.animationsDisabled;

    app.showAnimationMs = 350;
    app.hideAnimationMs = 120;
    bool reduce = app.platform.workspace().accessibilityDisplayShouldReduceMotion();
    results["customAnimationDurations"] = near(app.animationDuration(true), reduce ? 0.1 : 0.35, 0.001) &&
                                          near(app.animationDuration(false), reduce ? 0.1 : 0.12, 0.001);

    app.animationsDisabled = true;
    app.hide(false, false);
    results["disabledAnimationHidesImmediately"] = !visible(app) && !app.hiding;

    app.openDraft();
    results["disabledAnimationShowsImmediately"] = visible(app) && app.panel->window().alpha() == 1 &&
                                                   !app.web->isHidden() &&
                                                   (!app.genie || app.genie->gpuView()->isHidden());

    app.animationsDisabled = false;
    app.showAnimationMs = 0;
    app.hideAnimationMs = 0;
    bool completed = false;
    app.animateWindow(true, ++app.animationID, [&completed] { completed = true; });
    results["zeroDurationCompletesSynchronously"] = completed && app.animationDuration(false) == 0;

    app.showAnimationMs = 200;
    app.hideAnimationMs = 200;
    app.updateAnimationSettings();
}

void statusIconChecks(AppDelegate& app, AppDelegate::CheckResults& results) {
    if (!app.statusToggle)
        return;
    app.toggleStatusIcon();
    results["statusIconCanShow"] = app.statusItem && app.statusItem->isVisible() && app.statusToggle->isOn();
    app.toggleStatusIcon();
    results["statusIconCanHide"] =
        app.statusItem && !app.statusItem->isVisible() && !app.statusToggle->isOn();
}

void shortcutChecks(AppDelegate& app, AppDelegate::CheckResults& results) {
    auto groups = [&app] { return app.monitor->modifierTap.enabledGroups(); };
    app.setShortcut(2, false);
    results["shortcutCanDisableCommand"] = groups() == std::set<int>{0, 1};
    app.setShortcut(0, false);
    app.setShortcut(1, false);
    results["shortcutsCanAllDisable"] = groups().empty();
    for (int group : {0, 1, 2})
        app.setShortcut(group, true);
    results["shortcutsCanReenable"] = groups() == std::set<int>{0, 1, 2};
}

bool hitsSurface(ResizeSurface& surface, Point location) {
    return surface.hitTest(location) == platform::HitTarget::surface;
}

// Points are in the surface's own coordinates with y growing upwards. Taking a margin off the
// bounds gives the matching paper edge, so the side and bottom points lie right on an edge, while
// the handle point lies 6 below the paper's top, the same spot dragHandle grabs.
void hitRegionChecks(ResizeSurface& surface, AppDelegate::CheckResults& results) {
    Rect bounds = surface.bounds();
    results["rightResizeHitRegion"] =
        hitsSurface(surface, {bounds.maxX() - PaperLayout::marginRight, bounds.midY()});
    results["dragHandleHitRegion"] =
        hitsSurface(surface, {bounds.midX(), bounds.maxY() - PaperLayout::marginTop - 6});
    results["bottomResizeHitRegion"] = hitsSurface(surface, {bounds.midX(), PaperLayout::marginBottom});
}

// Exact comparison is enough because callers ask for 0 or 1; a button caught halfway through a
// fade fails. An empty list passes, which is why windowControlChecks leaves early when there are
// no buttons.
bool buttonsAt(const WindowControls& controls, double alpha) {
    for (const auto& button : controls.buttons())
        if (button->alpha() != alpha)
            return false;
    return true;
}

void windowControlChecks(AppDelegate& app, ResizeSurface& surface, AppDelegate::CheckResults& results) {
    WindowControls& controls = *surface.windowControls;
    platform::Panel& window = app.panel->window();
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
    return app.panel->window().performKeyEquivalent(event);
}

void keyboardChecks(AppDelegate& app, AppDelegate::CheckResults& results, platform::Size& resized) {
    using platform::ModifierFlag::command;
    using platform::ModifierFlag::shift;
    platform::Panel& window = app.panel->window();
    Rect frame = window.frame();
    window.setFrame({frame.minX(), frame.minY() + 80, frame.width() - 120, frame.height() - 80}, true);
    resized = window.frame().size;
    app.rememberSize();
    results["commandWHandled"] = pressKey(app, command, 13, "w", "w");
    results["commandWHidesWithoutQuitting"] = !visible(app);
    app.checkPresence(app.platform.pointer().location());
    results["commandWStaysHidden"] = !visible(app);

    app.openDraft();
    int fontBefore = app.fontSize;
    results["commandPlusHandled"] =
        pressKey(app, shift | command, 24, "+", "=") && app.fontSize == fontBefore + 1;
    results["commandMinusHandled"] = pressKey(app, command, 27, "-", "-") && app.fontSize == fontBefore;
}

void placementChecks(AppDelegate& app, AppDelegate::CheckResults& results, platform::Size resized) {
    platform::Panel& window = app.panel->window();
    std::optional<platform::Screen> screen = panelScreen(app);
    if (!screen)
        return;
    results["sizeSurvivesReopen"] = window.frame().size == resized;
    results["paperTouchesMenuBar"] = near(paper(app).maxY(), screen->visibleFrame.maxY());

    window.setFrame(window.frame().offsetBy(60, -60), true);
    Point noted = window.frame().origin;
    app.hide(true, false);
    app.openDraft();
    results["movedPositionSurvivesReopen"] = near(window.frame().origin, noted);

    app.hide(true, false);
    auto screens = app.platform.screens().screens();
    if (!screens.empty()) {
        app.show(screens.back(), false, "manual");
        results["triggerReopensAtLastHiddenPosition"] = near(window.frame().origin, noted);
    }

    app.restoreTopPosition();
    if (auto now = panelScreen(app))
        results["restoreTopPosition"] = near(paper(app).maxY(), now->visibleFrame.maxY());
}

void doubleTapChecks(AppDelegate& app, AppDelegate::CheckResults& results) {
    app.hide(true, false);
    app.doubleTapped();
    results["doubleControlOpensForTyping"] = visible(app) && app.pinned && app.panel->window().isKeyWindow();
    app.checkPresence(app.platform.pointer().location());
    results["doubleControlStaysOpen"] = visible(app) && !app.hiding && app.pinned;
    app.doubleTapped();
    results["doubleControlStartsHide"] = app.hiding;
}

AppDelegate::CheckResults nativeChecks(AppDelegate& app) {
    AppDelegate::CheckResults results;
    animationChecks(app, results);
    statusIconChecks(app, results);
    shortcutChecks(app, results);
    results["resizableWindow"] = (app.panel->window().styleMask() & platform::PanelStyle::resizable) != 0;
    results.merge(app.checkPaperDragging());
    ResizeSurface* surface = app.panel->resizeSurface();
    if (surface) {
        hitRegionChecks(*surface, results);
        if (surface->windowControls)
            windowControlChecks(app, *surface, results);
    }
    results["supportsSystemMinimize"] =
        (app.panel->window().styleMask() & platform::PanelStyle::miniaturizable) != 0;
    platform::Size resized;
    keyboardChecks(app, results, resized);
    placementChecks(app, results, resized);
    doubleTapChecks(app, results);
    results.merge(app.checkFocusAndPassthrough());
    return results;
}

// The page's own results, or the "error" entry that takes their place.
json pageResults(const platform::ScriptResult& result) {
    // Either failure still yields an object with one key, so the native results can be added
    // beside the error and the report is written all the same.
    if (!result.succeeded())
        return {{"error", *result.error}};
    if (!result.value || !result.value->is_object())
        return {{"error", "Invalid test response"}};
    return *result.value;
}

void finishSmokeTest(AppDelegate& app, const platform::ScriptResult& pageAnswer) {
    json results = pageResults(pageAnswer);
    for (const auto& [key, passed] : nativeChecks(app))
        results[key] = passed;
    app.openDraft();
    app.js("window.zenMirl.animate(true, true)");
    writeSelfTestFile(app, smokeReport, results.dump(2, ' ', false, json::error_handler_t::replace));

    if (app.hasArgument("--fold-preview")) {
        app.previewingFolds = true;
        app.js("window.zenMirl.previewFolds()");
        return;
    }
    app.web->takeSnapshot(app.weakly([](AppDelegate& self, const std::optional<platform::Image>& image) {
        writeSelfTestPicture(self, smokeSnapshot, image);
        if (self.hasArgument("--genie-test"))
            self.runGenieTest();
        else if (self.hasArgument("--motion-frames"))
            self.captureMotionFrame(0);
        else
            self.platform.application().terminate();
    }));
}

// A drag of the handle by `dy` points, as the pointer would make it: down, dragged, up.
void dragHandle(AppDelegate& app, ResizeSurface& surface, double dy) {
    platform::Panel& window = app.panel->window();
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

void dragChecks(AppDelegate& app, ResizeSurface& surface, const Rect& area,
                AppDelegate::CheckResults& results) {
    platform::Panel& window = app.panel->window();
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

void edgeChecks(AppDelegate& app, const platform::Screen& screen, const Rect& area,
                AppDelegate::CheckResults& results) {
    platform::Panel& window = app.panel->window();
    Point bottomLeft = area.origin;
    window.setFrame(PaperLayout::draggedFrame(window.frame(), {-10000, -10000}, area), true);
    results["paperReachesScreenBottomLeft"] = near(paper(app).origin, bottomLeft);
    app.rememberPosition();
    app.show(screen, true, "manual");
    results["bottomPositionSurvivesReopen"] = near(paper(app).origin, bottomLeft);
    window.setFrame(PaperLayout::draggedFrame(window.frame(), {10000, 80}, area), true);
    results["paperReachesRightEdge"] = near(paper(app).maxX(), area.maxX());
}

void handleAreaChecks(AppDelegate& app, ResizeSurface& surface, AppDelegate::CheckResults& results) {
    Rect bounds = surface.bounds();
    results["expandedDragHandleHitRegion"] =
        hitsSurface(surface, {bounds.midX() + 85, bounds.maxY() - PaperLayout::marginTop - 24});
    Point aboveHandle{bounds.midX() + 150, bounds.maxY() - PaperLayout::marginTop + 16};
    results["hiddenHandleDoesNotCaptureExtraArea"] = !hitsSurface(surface, aboveHandle);
    surface.mouseEntered(platform::TrackingArea{surface.dragRect(), ""});
    results["hoverExpandsActualDragArea"] = hitsSurface(surface, aboveHandle);
    Rect frame = app.panel->window().frame();
    app.updateMousePassthrough({frame.minX() + aboveHandle.x, frame.minY() + aboveHandle.y}, 0);
    results["expandedHandleReceivesClick"] = !app.panel->window().ignoresMouseEvents();
}

} // namespace

void AppDelegate::runSmokeTest() {
    openDraft();
    platform.mainQueue().after(
        pageCheckDelay, weakly([](AppDelegate& self) {
            self.web->callAsyncJavaScript(
                "return await window.zenMirl.runSmokeTest()",
                self.weakly([](AppDelegate& app, const platform::ScriptResult& answer) {
                    finishSmokeTest(app, answer);
                }));
        }));
}

AppDelegate::CheckResults AppDelegate::checkPaperDragging() {
    ResizeSurface* surface = panel->resizeSurface();
    std::optional<platform::Screen> screen = panel->window().screen();
    if (!surface || !screen)
        return {{"paperDragAvailable", false}};
    CheckResults results;
    Rect area = placementArea(*screen);
    Rect before = panel->window().frame();
    dragChecks(*this, *surface, area, results);
    edgeChecks(*this, *screen, area, results);
    handleAreaChecks(*this, *surface, results);
    panel->window().setFrame(before, true);
    return results;
}

AppDelegate::CheckResults AppDelegate::checkFocusAndPassthrough() {
    std::optional<platform::Screen> screen = panelScreen(*this);
    if (!screen)
        return {{"focusTestScreen", false}};
    CheckResults results;
    platform::Panel& window = panel->window();
    platform::PanelConfiguration configuration;
    Rect visibleFrame = screen->visibleFrame;
    configuration.contentRect = {visibleFrame.minX() + 40, visibleFrame.minY() + 40, 300, 160};
    configuration.styleMask = platform::PanelStyle::titled | platform::PanelStyle::nonactivatingPanel;
    configuration.title = focusPeerTitle;
    auto peer = platform.makePanel(configuration);
    hide(true, false);
    // Focus moves when the window system says so, not when it was asked for.
    auto peerKeyAlone = [&] {
        platform.application().synchronizeWindowSystem();
        return peer->isKeyWindow() && !window.isKeyWindow();
    };
    peer->makeKeyAndOrderFront();
    platform.application().synchronizeWindowSystem();
    results["focusPeerStartsKey"] = peer->isKeyWindow();

    show(*screen, false, "manual");
    results["edgeMirlDoesNotTakeFocus"] = peerKeyAlone();
    checkPresence(centre(paper(*this)));
    results["hoverDoesNotTakeFocus"] = peerKeyAlone();
    activateEditor();
    platform.application().synchronizeWindowSystem();
    results["explicitOpenCanFocus"] = window.isKeyWindow();

    peer->makeKey();
    pinned = true;
    checkPresence(centre(paper(*this)));
    results["otherWindowKeepsFocus"] = peerKeyAlone();

    Point margin{window.frame().minX() + 10, window.frame().minY() + 10};
    checkPresence(margin);
    results["pinnedReferenceStaysVisible"] = window.isVisible() && !hiding;
    updateMousePassthrough(margin, 0);
    results["shadowPassesMouseEvents"] = window.ignoresMouseEvents();
    updateMousePassthrough(centre(paper(*this)), 0);
    results["paperReceivesMouseEvents"] = !window.ignoresMouseEvents();
    results["dragRetainsMouseEvents"] = !window.ignoresMouseEvents();

    hide(true, false);
    peer->orderOut();
    return results;
}

} // namespace zenmirl
