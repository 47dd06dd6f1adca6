// The panel's command keys and the editor's font size, which three of them (and the view menu) change.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"

#include <algorithm>

namespace zenmirl {

namespace {

namespace Key = platform::KeyCode;

constexpr int smallestFont = 10;
constexpr int largestFont = 36;
constexpr int defaultFont = 14;

} // namespace

void AppDelegate::increaseFont() {
    fontSize_ = std::min(fontSize_ + 1, largestFont);
    applyFont();
}

void AppDelegate::decreaseFont() {
    fontSize_ = std::max(fontSize_ - 1, smallestFont);
    applyFont();
}

void AppDelegate::resetFont() {
    fontSize_ = defaultFont;
    applyFont();
}

void AppDelegate::applyFont() {
    context_.remember("editorFontSize", fontSize_);
    page_->setFontSize(fontSize_);
}

bool AppDelegate::commandKey(std::uint16_t keyCode) {
    switch (keyCode) {
    case Key::q:
        platform_.application().terminate();
        return true;
    case Key::w:
        presenter_->hide(HideMode::immediate);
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
        presenter_->minimize();
        return true;
    default:
        return false;
    }
}

} // namespace zenmirl
