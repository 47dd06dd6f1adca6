/*
 * Steps the editor's font size by one between 10 and 36, or resets it to 14; applyFont then stores
 * it, except in a smoke run, and sends it to the page.
 */
#include "Zenmirl/AppDelegate.hpp"

#include <algorithm>
#include <string>

namespace zenmirl {

namespace {

constexpr int smallestFont = 10;
constexpr int largestFont = 36;
constexpr int defaultFont = 14;

} // namespace

void AppDelegate::increaseFont() {
    // At the limit, 37 is cut back to 36 and applied again.
    fontSize = std::min(fontSize + 1, largestFont);
    applyFont();
}

void AppDelegate::decreaseFont() {
    fontSize = std::max(fontSize - 1, smallestFont);
    applyFont();
}

void AppDelegate::resetFont() {
    fontSize = defaultFont;
    applyFont();
}

void AppDelegate::applyFont() {
    if (!smoke)
        platform.defaults().set("editorFontSize", fontSize);
    js("window.zenMirl.setFontSize(" + std::to_string(fontSize) + ")");
}

} // namespace zenmirl
