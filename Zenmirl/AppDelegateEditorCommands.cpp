// The editor commands of the menus: each one is a call of the editor page, which does the work. Like
// every page call they are dropped while the page is not ready.
#include "Zenmirl/AppDelegate.hpp"

namespace zenmirl {

void AppDelegate::newTab() {
    js("window.zenMirl.newTab()");
}

void AppDelegate::undoEdit() {
    js("window.zenMirl.undo()");
}

void AppDelegate::redoEdit() {
    js("window.zenMirl.redo()");
}

void AppDelegate::findText() {
    js("window.zenMirl.find(true)");
}

// The page's find bar holds the replace field too.
void AppDelegate::replaceText() {
    js("window.zenMirl.find(true)");
}

void AppDelegate::contextFold() {
    js("window.zenMirl.foldAction()");
}

void AppDelegate::contextUnmarkFold() {
    js("window.zenMirl.foldAction(true)");
}

void AppDelegate::contextSort() {
    js("window.zenMirl.sortSelection()");
}

} // namespace zenmirl
