/*
 * Sets up the panel's standard buttons once, then shows or hides them together and passes on their
 * presses. The constructor walks a fixed table and keeps the buttons it gets in a list, which
 * hovering and destruction walk later. A press carries the button's tag through `pressed` to
 * `action`.
 */
#include "Zenmirl/panel/WindowControls.hpp"

#include "platform/Panel.hpp"

#include <utility>

namespace zenmirl {

using platform::WindowButtonKind;

namespace {

struct StandardButton {
    WindowButtonKind kind;
    int index;
    double x;
    const char* label;
};

constexpr StandardButton standardButtons[] = {
    {WindowButtonKind::close, WindowControls::closeIndex, 8, "关闭窗口"},
    {WindowButtonKind::miniaturize, WindowControls::miniaturizeIndex, 30, "最小化"},
    {WindowButtonKind::zoom, WindowControls::zoomIndex, 52, "最大化／还原"},
};

} // namespace

WindowControls::WindowControls(std::shared_ptr<platform::Panel> panel, const platform::Rect& frame)
    : panel_(std::move(panel)) {
    panel_->setWindowControlsFrame(frame);
    for (const StandardButton& standard : standardButtons) {
        std::shared_ptr<platform::WindowButton> button = panel_->standardWindowButton(standard.kind);
        if (!button)
            continue;
        platform::Rect own = button->frame();
        // A button 14 high gets y = (28 - 14) / 2 = 7; its own width and height are kept.
        button->setFrame({standard.x, (size.height - own.height()) / 2, own.width(), own.height()});
        button->setTag(standard.index);
        button->setToolTip(standard.label);
        button->setAccessibilityLabel(standard.label);
        button->setEnabled(true);
        // Agrees with `hovering_`, which starts false.
        button->setAlpha(0);
        button->setAction([this](int tag) { pressed(tag); });
        buttons_.push_back(std::move(button));
    }
}

// The buttons belong to the panel and may outlive this object; their handlers must not reach it then.
WindowControls::~WindowControls() {
    for (const auto& button : buttons_)
        button->setAction({});
}

void WindowControls::setHovered(bool hovered) {
    hovering_ = hovered;
    for (const auto& button : buttons_) {
        button->setAlpha(hovered ? 1 : 0);
        button->setNeedsDisplay();
    }
}

void WindowControls::pressed(int tag) {
    // Looked up at press time, so `action` may be set or replaced after construction.
    if (action)
        action(tag);
}

void WindowControls::setOrigin(platform::Point origin) {
    // Only the group's frame changes; the button frames set in the constructor are left alone.
    panel_->setWindowControlsFrame({origin, size});
}

} // namespace zenmirl
