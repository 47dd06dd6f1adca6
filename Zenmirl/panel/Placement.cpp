// Where the panel sits: the frame of a show from the remembered size and the position remembered per
// screen, remembering both after every hide, move and resize, and the window-state commands.
#include "Zenmirl/common/TriggerStrip.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/MirlPanel.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/panel/PaperLayout.hpp"

namespace zenmirl {

using platform::Rect;

Rect PanelPresenter::placementArea(const platform::Screen& screen) const {
    return PaperLayout::placementArea(screen);
}

Rect PanelPresenter::paperRect() const {
    return PaperLayout::paperRect(panel_->window().frame());
}

std::optional<platform::Screen> PanelPresenter::screen() const {
    if (auto screen = panel_->window().screen())
        return screen;
    return platform_.screens().mainScreen();
}

Rect PanelPresenter::showPlacement(const platform::Screen& screen) const {
    // Each key is looked up on its own, so a record holding only x = 0.2 keeps the default y of 0
    // and hangs from the top.
    std::optional<PaperLayout::PositionFractions> saved;
    if (auto entry = savedPositions_.find(PaperLayout::screenKey(screen)); entry != savedPositions_.end()) {
        saved.emplace();
        if (auto x = entry->second.find("x"); x != entry->second.end())
            saved->x = x->second;
        if (auto y = entry->second.find("y"); y != entry->second.end())
            saved->y = y->second;
    }
    return PaperLayout::placedFrame(placementArea(screen), rememberedSize_, saved ? &*saved : nullptr,
                                    TriggerStrip::rect(screen).midX());
}

void PanelPresenter::storePositions() {
    app_.remember("windowPositions", savedPositions_);
}

void PanelPresenter::rememberSize() {
    // The member keeps the whole panel frame, margins included, while the settings store the paper
    // alone: 1132 x 984 is stored as 780 x 520.
    rememberedSize_ = panel_->window().frame().size;
    app_.remember("contentWidth", rememberedSize_.width - PaperLayout::marginWidth);
    app_.remember("contentHeight", rememberedSize_.height - PaperLayout::marginHeight);
}

void PanelPresenter::rememberPosition() {
    // This asks the window itself and not screen(), whose fallback to the main screen would file
    // the position under a display the panel is not on. Without a screen, the remembered values
    // stay as they were.
    std::optional<platform::Screen> screen = panel_->window().screen();
    if (!screen)
        return;
    std::string key = PaperLayout::screenKey(*screen);
    lastWindowScreen_ = key;
    PaperLayout::PositionFractions position =
        PaperLayout::fractionsOf(panel_->window().frame(), placementArea(*screen));
    savedPositions_[key] = {{"x", position.x}, {"y", position.y}};
    storePositions();
    app_.remember("lastWindowScreen", key);
    updateBridge(*screen);
    // A panel that was just moved must not hide at once.
    lastInside_ = platform_.clock().uptime();
}

void PanelPresenter::rememberPlacement() {
    if (!isVisible())
        return;
    rememberSize();
    rememberPosition();
}

void PanelPresenter::restoreTopPosition() {
    std::optional<platform::Screen> display = screen();
    if (!display)
        return;
    std::string key = PaperLayout::screenKey(*display);
    lastWindowScreen_ = key;
    // The entry has to go before the show, so that showPlacement finds no fractions and centres
    // the paper under the trigger strip.
    savedPositions_.erase(key);
    storePositions();
    show({*display, pinned_, "manual"});
}

void PanelPresenter::maximize() {
    if (!panel_)
        return;
    std::optional<platform::Screen> display = screen();
    if (!display)
        return;
    // A show or hide still running is ended before the frame changes, so its completion cannot act
    // on the resized panel.
    interrupt();
    platform::Panel& window = panel_->window();
    if (!unzoomedFrame_) {
        // The kept frame is also the toggle's state, so it is taken before setFrame overwrites it.
        unzoomedFrame_ = window.frame();
        window.setFrame(PaperLayout::maximizedFrame(display->visibleFrame), true);
    } else {
        // A zero offset moves nothing by itself but runs the clamping, which brings the old frame
        // inside the area of the screen the panel is on now.
        window.setFrame(PaperLayout::draggedFrame(*unzoomedFrame_, {0, 0}, placementArea(*display)), true);
        unzoomedFrame_.reset();
    }
    setPinned(true);
    // Both are read from the window after the frame change, so the filled size becomes the
    // remembered one until the next toggle or resize.
    rememberSize();
    rememberPosition();
}

void PanelPresenter::minimize() {
    interrupt();
    // Size and position are taken before the window is miniaturised, while it still has its place
    // on a screen.
    rememberSize();
    rememberPosition();
    setPinned(true);
    // The minimised panel is brought back from the task bar, so the application must be listed there;
    // the end of the next hide unlists it again.
    if (!app_.smoke)
        platform_.application().setActivationPolicy(platform::ActivationPolicy::regular);
    panel_->window().miniaturize();
    if (leftScreen)
        leftScreen();
}

void PanelPresenter::windowDidDeminiaturize() {
    setPinned(true);
    lastInside_ = platform_.clock().uptime();
    activateEditor();
}

void PanelPresenter::surfaceResized() {
    // A resize ends the maximised state, so the next maximize() fills the screen again instead of
    // going back to an outdated frame.
    unzoomedFrame_.reset();
    rememberSize();
}

void PanelPresenter::surfaceMoved() {
    unzoomedFrame_.reset();
    rememberPosition();
}

} // namespace zenmirl
