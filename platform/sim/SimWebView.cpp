#include "platform/sim/SimWebView.hpp"

#include "platform/Application.hpp"
#include "platform/Menu.hpp"

#include <utility>

namespace zenmirl::platform::sim {

void SimWebView::loadFile(const std::filesystem::path& file, const std::filesystem::path& folder) {
    loadedFile = file;
    readAccessFolder = folder;
}

void SimWebView::evaluateJavaScript(const std::string& script, std::function<void(ScriptResult)> completion) {
    run(script, false, std::move(completion));
}

void SimWebView::callAsyncJavaScript(const std::string& functionBody,
                                     std::function<void(ScriptResult)> completion) {
    run(functionBody, true, std::move(completion));
}

void SimWebView::run(const std::string& script, bool async, std::function<void(ScriptResult)> completion) {
    // Recorded first, so scripts that want no answer, or get none while answers is off, still show
    // up.
    scripts.push_back({script, async});
    if (!completion || !answers)
        return;
    // The result when no prefix matches: a null value.
    ScriptResult result{nlohmann::json(), std::nullopt};
    // Searched from the newest, so a later answer overrides an earlier one. With "show" added
    // first and "showList" second, the script "showList()" gets the second; added the other way
    // round, it gets the answer for "show".
    for (auto it = answers_.rbegin(); it != answers_.rend(); ++it)
        if (script.starts_with(it->first)) {
            result = it->second;
            break;
        }
    if (answerDelay > 0)
        queue_.after(answerDelay, [completion = std::move(completion), result] { completion(result); });
    else
        queue_.async([completion = std::move(completion), result] { completion(result); });
}

void SimWebView::takeSnapshot(std::function<void(std::optional<Image>)> completion) {
    ++snapshots;
    // The request is counted but its completion is dropped, as from a page that does not respond.
    if (!answers)
        return;
    if (holdSnapshots) {
        heldSnapshots_.push_back(std::move(completion));
        return;
    }
    // The image is copied now, so a later change to snapshot does not affect this request. Held
    // requests instead get the image current at delivery.
    queue_.async([completion = std::move(completion), image = snapshot] { completion(image); });
}

void SimWebView::deliverSnapshots() {
    auto pending = std::move(heldSnapshots_);
    heldSnapshots_.clear();
    for (auto& completion : pending)
        completion(snapshot);
}

void SimWebView::popUpMenu(std::shared_ptr<Menu> menu, Point location) {
    poppedMenu = std::move(menu);
    poppedAt = location;
    // The menu must not be null.
    poppedMenu->willOpen();
}

void SimWebView::answer(std::string prefix, ScriptResult result) {
    answers_.emplace_back(std::move(prefix), std::move(result));
}

void SimWebView::post(nlohmann::json body, bool mainFrame, std::string name) {
    if (auto delegate = delegate_.lock())
        delegate->didReceiveScriptMessage({std::move(name), std::move(body), mainFrame});
}

NavigationPolicy SimWebView::navigate(std::optional<std::string> url, bool mainFrame, bool userGesture) {
    const bool toPage =
        loadedFile && url && url->substr(0, url->find('#')) == "file://" + loadedFile->string();
    auto delegate = delegate_.lock();
    return delegate ? delegate->decidePolicy({std::move(url), mainFrame, toPage, userGesture})
                    : NavigationPolicy::cancel;
}

HeldInput SimWebView::takeHeldInput() {
    ++heldInputTaken;
    holdingKeys = false;
    return std::exchange(held, {});
}

void SimWebView::terminateContentProcess() {
    // Set before the delegate is told, so that it already sees the flag; takeHeldInput clears it.
    holdingKeys = true;
    if (auto delegate = delegate_.lock())
        delegate->webContentProcessDidTerminate();
}

void SimWebView::closeMenu(Application* application, const std::string& chooseTitle) {
    // Emptied before anything is called, so closing twice does nothing and an action may pop up
    // another menu.
    auto menu = std::move(poppedMenu);
    if (!menu)
        return;
    menu->didClose();
    if (!application)
        return;
    for (const auto& item : menu->items())
        if (item->title() == chooseTitle) {
            // Only the first item with the title is performed, after the menu has been told it
            // closed.
            item->perform(*application);
            return;
        }
}

std::vector<std::string> SimWebView::scriptsStartingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const auto& script : scripts)
        if (script.text.starts_with(prefix))
            found.push_back(script.text);
    return found;
}

} // namespace zenmirl::platform::sim
