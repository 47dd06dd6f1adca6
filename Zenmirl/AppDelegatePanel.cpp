/*
 * Turns moves, resizes, window buttons and command keys into panel frames and remembered settings.
 * A position is kept per screen as fractions of that screen's placement area, and showPlacement
 * turns it back into a frame; the size is one value shared by the screens. Both are read from the
 * live window, so a method sets the frame first and remembers it afterwards. In a smoke run the
 * values in memory still change, but nothing here is written to the defaults.
 */
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "Zenmirl/PaperLayout.hpp"
#include "Zenmirl/WindowControls.hpp"

#include <algorithm>

namespace zenmirl {

using platform::Rect;
namespace Key = platform::KeyCode;

namespace {

// The screen the panel lies on, else the main screen.
std::optional<platform::Screen> panelScreenOrMain(AppDelegate& app) {
    // The panel must exist by now: the main screen stands in for a panel that lies on no screen,
    // not for a missing panel.
    if (auto screen = app.panel->window().screen())
        return screen;
    return app.platform.screens().mainScreen();
}

void storePositions(AppDelegate& app) {
    if (!app.smoke)
        app.platform.defaults().set("windowPositions", app.savedPositions);
}

} // namespace

Rect AppDelegate::placementArea(const platform::Screen& screen) const {
    return PaperLayout::placementArea(screen);
}

Rect AppDelegate::showPlacement(const platform::Screen& screen) const {
    std::optional<PaperLayout::PositionFractions> saved;
    if (auto entry = savedPositions.find(screenKey(screen)); entry != savedPositions.end()) {
        saved.emplace();
        // An entry with one coordinate is still used; the other keeps the default of
        // PositionFractions.
        if (auto x = entry->second.find("x"); x != entry->second.end())
            saved->x = x->second;
        if (auto y = entry->second.find("y"); y != entry->second.end())
            saved->y = y->second;
    }
    // Null, rather than zero fractions, says that nothing is saved for this screen.
    return PaperLayout::placedFrame(placementArea(screen), rememberedSize, saved ? &*saved : nullptr,
                                    triggerRect(screen).midX());
}

void AppDelegate::rememberSize() {
    rememberedSize = panel->window().frame().size;
    if (smoke)
        return;
    // The frame includes the margins around the paper, so the stored numbers are those of the
    // paper alone.
    platform.defaults().set("contentWidth", rememberedSize.width - PaperLayout::marginWidth);
    platform.defaults().set("contentHeight", rememberedSize.height - PaperLayout::marginHeight);
}

void AppDelegate::rememberPosition() {
    std::optional<platform::Screen> screen = panel->window().screen();
    if (!screen)
        return;
    std::string key = screenKey(*screen);
    lastWindowScreen = key;
    PaperLayout::PositionFractions position =
        PaperLayout::fractionsOf(panel->window().frame(), placementArea(*screen));
    savedPositions[key] = {{"x", position.x}, {"y", position.y}};
    if (!smoke) {
        storePositions(*this);
        platform.defaults().set("lastWindowScreen", key);
    }
    updateBridge(*screen);
    // A panel that was just moved must not hide at once.
    lastInside = platform.clock().uptime();
}

void AppDelegate::restoreTopPosition() {
    std::optional<platform::Screen> screen = panelScreenOrMain(*this);
    if (!screen)
        return;
    std::string key = screenKey(*screen);
    lastWindowScreen = key;
    // Erased before show, so a lookup from here on finds no place for this screen; other screens
    // keep theirs.
    savedPositions.erase(key);
    storePositions(*this);
    show(*screen, pinned, "manual");
}

void AppDelegate::maximizeWindow() {
    if (!panel)
        return;
    std::optional<platform::Screen> screen = panelScreenOrMain(*this);
    if (!screen)
        return;
    // Calls off a running hide. While hiding stays set, checkPresence returns before its hold
    // test.
    ++animationID;
    hiding = false;
    stopNativeAnimation();
    platform::Panel& window = panel->window();
    // The stored frame doubles as the zoom flag: the first press fills it, the second restores
    // from it and clears it. The zero move fits the old frame to the current placement area.
    if (!unzoomedFrame) {
        unzoomedFrame = window.frame();
        window.setFrame(PaperLayout::maximizedFrame(screen->visibleFrame), true);
    } else {
        window.setFrame(PaperLayout::draggedFrame(*unzoomedFrame, {0, 0}, placementArea(*screen)), true);
        unzoomedFrame.reset();
    }
    pinned = true;
    rememberSize();
    rememberPosition();
}

void AppDelegate::minimizeWindow() {
    ++animationID;
    hiding = false;
    stopNativeAnimation();
    // Taken before miniaturize, because rememberPosition stores nothing for a window without a
    // screen.
    rememberSize();
    rememberPosition();
    pinned = true;
    // The minimised panel is brought back from the task bar, so the application must be listed there;
    // the end of the next hide unlists it again.
    if (!smoke)
        platform.application().setActivationPolicy(platform::ActivationPolicy::regular);
    panel->window().miniaturize();
    edgePush.reset();
}

void AppDelegate::closeWindow() {
    hide(true, false);
}

void AppDelegate::windowDidDeminiaturize() {
    pinned = true;
    // checkPresence returns early while the panel is minimised, so the old time is stale and would
    // count as time away.
    lastInside = platform.clock().uptime();
    activateEditor();
}

void AppDelegate::windowDidEndLiveResize() {
    rememberSize();
}

// Modifiers are not looked at here; the result says whether the key was used.
bool AppDelegate::commandKey(std::uint16_t keyCode) {
    switch (keyCode) {
    case Key::q:
        platform.application().terminate();
        return true;
    case Key::w:
        hide(true, false);
        return true;
    case Key::equal:
    case Key::keypadPlus:
        increaseFont();
        return true;
    case Key::minus:
    case Key::keypadMinus:
        decreaseFont();
        return true;
    case Key::zero:
    case Key::keypadZero:
        resetFont();
        return true;
    case Key::m:
        minimizeWindow();
        return true;
    default:
        return false;
    }
}

void AppDelegate::surfaceResized() {
    // A resize by hand ends the zoom, so the next maximise stores the new frame instead of
    // restoring an old one.
    unzoomedFrame.reset();
    rememberSize();
}

void AppDelegate::surfaceMoved() {
    unzoomedFrame.reset();
    rememberPosition();
}

void AppDelegate::dragHoverChanged(bool hovering) {
    js(std::string("window.zenMirl.setDragHover(") + (hovering ? "true" : "false") + ")");
}

void AppDelegate::windowControlPressed(int index) {
    switch (index) {
    case WindowControls::closeIndex:
        hide(true, false);
        break;
    case WindowControls::miniaturizeIndex:
        minimizeWindow();
        break;
    default:
        maximizeWindow();
        break;
    }
}

} // namespace zenmirl
