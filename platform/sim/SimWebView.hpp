#pragma once

#include "platform/WebView.hpp"
#include "platform/sim/SimMainQueue.hpp"

#include <string_view>
#include <vector>

namespace zenmirl::platform {
class Application;
}

namespace zenmirl::platform::sim {

// A scripted stand-in for the editor page. It records every script in order and answers each with the
// first staged answer whose prefix matches (success with null when none does), delivering the answer
// later on the main queue as a real view does. The test posts the page's messages, navigations and
// content-process deaths.
class SimWebView : public WebView {
public:
    SimWebView(SimMainQueue& queue, WebViewConfiguration configuration)
        : configuration(std::move(configuration)), queue_(queue) {}

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override { delegate_ = std::move(delegate); }
    void loadFile(const std::filesystem::path& file, const std::filesystem::path& readAccessFolder) override;
    void reload() override { ++reloads; }
    void evaluateJavaScript(const std::string& script, std::function<void(ScriptResult)> completion) override;
    void callAsyncJavaScript(const std::string& functionBody,
                             std::function<void(ScriptResult)> completion) override;
    void takeSnapshot(std::function<void(std::optional<Image>)> completion) override;
    std::optional<Image> composedPicture() const override { return composed; }
    bool isHidden() const override { return hidden_; }
    void setHidden(bool hidden) override { hidden_ = hidden; }
    HeldInput takeHeldInput() override;
    void becomeFirstResponder() override { ++firstResponderRequests; }
    Rect bounds() const override { return {0, 0, configuration.frame.width(), configuration.frame.height()}; }
    bool isFlipped() const override { return flipped; }
    void popUpMenu(std::shared_ptr<Menu> menu, Point location) override;

    // Staging.
    // Answers scripts that begin with `prefix` with `result` from now on (later stagings win).
    void answer(std::string prefix, ScriptResult result);
    // The picture takeSnapshot delivers; absent: no picture.
    std::optional<Image> snapshot;
    // What the view showed last (composedPicture); absent: nothing yet.
    std::optional<Image> composed;
    // Seconds until a script's answer arrives.
    double answerDelay = 0;
    // When true, snapshots wait for deliverSnapshots() instead of arriving on their own.
    bool holdSnapshots = false;
    // Delivers every held snapshot now (the picture staged at this moment).
    void deliverSnapshots();
    // When false, no answer is delivered at all (a page that hangs).
    bool answers = true;
    bool flipped = true;
    // The page posts a message (from its main frame unless told otherwise).
    void post(nlohmann::json body, bool mainFrame = true, std::string name = "zenMirl");
    // The page asks to navigate (the user when `userGesture`); returns the delegate's decision. The
    // loaded file's URL is "file://" and its path; a fragment after it is the same document.
    NavigationPolicy navigate(std::optional<std::string> url, bool mainFrame = true,
                              bool userGesture = false);
    // The content process dies; key presses are held from then on.
    void terminateContentProcess();
    // Keys pressed on the view: while they are held, what they typed; otherwise they reach the page,
    // which is for the test to post.
    HeldInput held;
    bool holdingKeys = false;
    // Closes the menu that popUpMenu opened (its delegate hears it); with an application, then chooses
    // the item of that title, as a platform sends the action after the menu closed.
    void closeMenu(Application* application = nullptr, const std::string& chooseTitle = "");

    // Records.
    struct Script {
        std::string text;
        // True for callAsyncJavaScript.
        bool async = false;
    };
    const WebViewConfiguration configuration;
    std::vector<Script> scripts;
    std::optional<std::filesystem::path> loadedFile;
    std::optional<std::filesystem::path> readAccessFolder;
    int reloads = 0;
    int snapshots = 0;
    int firstResponderRequests = 0;
    int heldInputTaken = 0;
    std::shared_ptr<Menu> poppedMenu;
    Point poppedAt;

    // Scripts (evaluated or called) that begin with `prefix`, in order.
    std::vector<std::string> scriptsStartingWith(std::string_view prefix) const;
    // Forgets the recorded scripts.
    void clearScripts() { scripts.clear(); }

private:
    void run(const std::string& script, bool async, std::function<void(ScriptResult)> completion);

    SimMainQueue& queue_;
    std::weak_ptr<WebViewDelegate> delegate_;
    std::vector<std::function<void(std::optional<Image>)>> heldSnapshots_;
    std::vector<std::pair<std::string, ScriptResult>> answers_;
    bool hidden_ = false;
};

} // namespace zenmirl::platform::sim
