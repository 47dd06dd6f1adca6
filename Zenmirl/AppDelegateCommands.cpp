// The commands of the menus, the status item and the panel's keys. The editor commands are calls of the
// editor page, which does the work (dropped, like every page call, while the page is not ready); the
// rest go to the role they concern.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "Zenmirl/summon/Summoner.hpp"

#include <algorithm>

namespace zenmirl {

namespace {

namespace Key = platform::KeyCode;

constexpr int smallestFont = 10;
constexpr int largestFont = 36;
constexpr int defaultFont = 14;

// The note identifier an item carries, when it is a string.
std::optional<std::string> representedID(const platform::MenuItem& item) {
    const nlohmann::json& value = item.representedObject();
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

} // namespace

void AppDelegate::newTab() {
    page_->newTab();
}

void AppDelegate::undoEdit() {
    page_->undo();
}

void AppDelegate::redoEdit() {
    page_->redo();
}

void AppDelegate::findText() {
    page_->find(true);
}

// The page's find bar holds the replace field too.
void AppDelegate::replaceText() {
    page_->find(true);
}

void AppDelegate::contextFold() {
    page_->foldAction(false);
}

void AppDelegate::contextUnmarkFold() {
    page_->foldAction(true);
}

void AppDelegate::contextSort() {
    page_->sortSelection();
}

void AppDelegate::tabReveal(platform::MenuItem& item) {
    if (auto id = representedID(item))
        storage_->revealDocument(*id);
}

void AppDelegate::tabCollapse(platform::MenuItem& item) {
    if (auto id = representedID(item))
        page_->allFolds(*id, true);
}

void AppDelegate::tabExpand(platform::MenuItem& item) {
    if (auto id = representedID(item))
        page_->allFolds(*id, false);
}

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

void AppDelegate::closeWindow() {
    presenter_->hide(HideMode::immediate);
}

void AppDelegate::minimizeWindow() {
    presenter_->minimize();
}

void AppDelegate::reopenTab() {
    storage_->reopenTab();
}

void AppDelegate::chooseFolder() {
    storage_->chooseFolder();
}

void AppDelegate::revealFolder() {
    storage_->revealFolder();
}

void AppDelegate::revealRecovery() {
    storage_->revealRecovery();
}

void AppDelegate::startTriggerTest() {
    summoner_->startTriggerTest();
}

void AppDelegate::requestMonitoring() {
    summoner_->requestMonitoring();
}

void AppDelegate::showGuide() {
    summoner_->showGuide();
}

} // namespace zenmirl
