#pragma once

#include "platform/Geometry.hpp"
#include "platform/Image.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zenmirl::platform {

class Menu;

// How the web view is made. The page's storage never outlives the process.
struct WebViewConfiguration {
    // The name under which the page posts its messages ("zenMirl").
    std::string messageHandlerName;
    // The view's frame in the panel's content, in points.
    Rect frame;
    // False: the page's transparent areas show what is behind the view.
    bool drawsBackground = false;
};

// A message the page posted to the named handler. The body is the posted value as JSON, of any
// size and shape (a string with a lone surrogate carries U+FFFD in its place).
struct ScriptMessage {
    std::string name;
    nlohmann::json body;
    // True when the page's top-level frame posted it; false for an embedded frame, and for any
    // message whose origin the backend cannot vouch for.
    bool isMainFrame = false;
};

// The outcome of a script: its value on success (JSON null for undefined), or the error text.
struct ScriptResult {
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;

    bool succeeded() const { return !error.has_value(); }
};

// A navigation the page or the user asked for.
struct NavigationAction {
    // The requested URL as text; absent when the request has none.
    std::optional<std::string> url;
    bool isMainFrame = true;
    // The request is for the document given to loadFile (a reload, or a fragment of it). The view
    // compares it, since only the view knows how it spelled that file as a URL.
    bool toLoadedPage = false;
    // The user asked for it (a click on a link), not a script of the page.
    bool userGesture = false;
};

enum class NavigationPolicy { allow, cancel };

// What was typed on the view while its page was gone: nothing of it reached a page.
struct HeldInput {
    // The text the keys typed, in order ("\n" for Return); a backspace took back what it followed.
    std::string text;
    // Keys that typed nothing that could be kept: shortcuts, movement and editing keys, a backspace
    // with nothing typed before it.
    int lostKeys = 0;
    // An input method was still composing text it had not committed.
    bool lostComposition = false;
};

// What the web view reports to the application. Every call arrives on the main thread.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;

    // The message is the receiver's to keep: a 1 MB note's text is moved on, not copied. Only the
    // document given to loadFile has the handler: a message never comes from any other document,
    // even one the view was made to show.
    virtual void didReceiveScriptMessage(ScriptMessage message) = 0;

    // Decides whether a navigation may go ahead. Called for every navigation, embedded frames too.
    virtual NavigationPolicy decidePolicy(const NavigationAction& action) = 0;

    // The page's content process has died; the view shows nothing until reload(). From now on the
    // view holds key presses back from the page until takeHeldInput().
    virtual void webContentProcessDidTerminate() = 0;
};

// The view that shows the editor page. Main thread only; completions arrive on the main thread,
// after the call has returned, exactly once (unless the view is destroyed first).
class WebView {
public:
    virtual ~WebView() = default;

    // Sets the delegate; held weakly.
    virtual void setDelegate(std::weak_ptr<WebViewDelegate> delegate) = 0;

    // Starts loading a local file, letting the page read every file below `readAccessFolder`.
    virtual void loadFile(const std::filesystem::path& file,
                          const std::filesystem::path& readAccessFolder) = 0;

    // Loads the current page again (the page then posts its messages anew).
    virtual void reload() = 0;

    // Evaluates a script in the page's own world. The completion, when given, receives its result.
    virtual void evaluateJavaScript(const std::string& script,
                                    std::function<void(ScriptResult)> completion) = 0;

    // Runs `functionBody` as the body of an asynchronous function in the page's world, with no
    // arguments, awaiting a returned promise. The completion receives the settled value or the error.
    virtual void callAsyncJavaScript(const std::string& functionBody,
                                     std::function<void(ScriptResult)> completion) = 0;

    // Takes a picture of the whole visible view at its current size; absent when none could be taken.
    // Works while the panel is hidden.
    virtual void takeSnapshot(std::function<void(std::optional<Image>)> completion) = 0;
    // The picture the view showed last, as it was composited on screen, at once and without asking
    // the page; absent when the view has not shown anything yet. It can be a frame behind the page.
    virtual std::optional<Image> composedPicture() const { return std::nullopt; }

    virtual bool isHidden() const = 0;
    virtual void setHidden(bool hidden) = 0;

    // What was typed since the content process died; key presses reach the page again from now on.
    virtual HeldInput takeHeldInput() = 0;

    // Makes the view the focused view of its panel (the panel's key status is not changed).
    virtual void becomeFirstResponder() = 0;

    // The view's bounds in its own coordinates, in points.
    virtual Rect bounds() const = 0;

    // True when the view's coordinates have their origin at the top left, y downward.
    virtual bool isFlipped() const = 0;

    // Shows the menu as a pop-up at a point in the view's coordinates and returns at once; the menu's
    // delegate hears when it opens and closes, and a chosen item runs its action on the main thread.
    virtual void popUpMenu(std::shared_ptr<Menu> menu, Point location) = 0;
};

} // namespace zenmirl::platform
