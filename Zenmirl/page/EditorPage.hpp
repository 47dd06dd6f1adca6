#pragma once

#include "Zenmirl/common/AppContext.hpp"
#include "Zenmirl/common/WeakSelf.hpp"
#include "Zenmirl/page/PageListeners.hpp"
#include "platform/WebView.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zenmirl {

// The editor page as the application sees it: the web view, whose delegate it is, the ready handshake,
// the library the page starts from, one typed method per function of the page's `window.zenMirl`, and
// the page's messages, accepted only whole and handed as typed calls to the listener of the role each
// concerns. Page calls are dropped while the page is not ready; a call that fails in the page goes to
// the log as "Editor bridge error: ...". Main thread only.
class EditorPage : public platform::WebViewDelegate, public WeakSelf<EditorPage> {
public:
    using Completion = std::function<void(const std::optional<nlohmann::json>&)>;

    explicit EditorPage(AppContext& app);

    EditorPage(const EditorPage&) = delete;
    EditorPage& operator=(const EditorPage&) = delete;

    // Makes the web view with this frame, this page its delegate. Called once, before anything below.
    void makeView(const platform::Rect& frame);
    platform::WebView& view() const { return *web_; }
    const std::shared_ptr<platform::WebView>& sharedView() const { return web_; }
    // Starts loading the bundled page; stops the process when it is missing.
    void loadBundled();

    // The receivers of the page's messages.
    void setListeners(PageListeners listeners) { listeners_ = std::move(listeners); }

    // ---- The web view's delegate (PageMessages.cpp) ------------------------------------------------

    // Accepts a message only from the main frame, for the handler "zenMirl", with an object body and a
    // string `type`; a `ready` message makes the page ready before the listener hears of it. A message
    // whose required fields are missing, mistyped or out of range is ignored whole, without a trace.
    void didReceiveScriptMessage(platform::ScriptMessage message) override;
    // Only the bundled page is let into the web view: any other document, a file the sync engine
    // brought among them, would be handed the notes. A link the user clicks opens in the browser.
    platform::NavigationPolicy decidePolicy(const platform::NavigationAction& action) override;
    // Nothing reaches the page until it says ready again; then the application hears of it.
    void webContentProcessDidTerminate() override;

    bool isReady() const { return ready_; }
    // Reloads the page, which then starts from this library.
    void reloadWith(std::string library);
    // An input method was composing in the page when its content process died.
    bool lostComposition() const { return lostComposition_; }
    // The page came back after its content process died: each note's caret goes back where the
    // page last said it was, and `typed` is typed at the active note's caret as the user's own
    // edit. The answer says whether that text went into a note.
    void resume(const std::string& typed, std::function<void(bool typedKept)> done);

    // The library a page that becomes ready starts from.
    const std::string& initialLibrary() const { return initialLibrary_; }
    void setInitialLibrary(std::string library) { initialLibrary_ = std::move(library); }

    // ---- The page's functions, in the order the page declares them --------------------------------

    // The library JSON as it is; it becomes the initial library too.
    void load(const std::string& library);
    // The notes a sync pass changed, in the library's JSON form, beside the page's own; the
    // initial library does not take them (a page that becomes ready again asks the store).
    void loadChanged(const std::string& changes);
    // The library after a change the page did not make itself: its tabs are rebuilt and the active
    // note activated.
    void reopen(const std::string& library);
    // `generations`: the generation of each note's text that the store now holds, sent with the
    // answer to typed changes; the page builds a merged text's change on the text it sent as that.
    void saved(bool stored, const std::map<std::string, std::int64_t>& generations = {});
    // One notice line; an empty text clears it.
    void notice(const std::string& text);
    // The library could not be read: the page shows the file's path and the ways out.
    void libraryUnreadable(const std::string& path);
    void setPinned(bool pinned);
    void setDragHover(bool hovering);
    // Whether the icon is asked for, and whether a tray is there to show it.
    void statusIcon(bool shown, bool trayPresent);
    void monitoring(bool granted);
    void launchAtLogin(bool enabled);
    // Which triggers the session carries: {"session", "edgePush", "modifierTap", "desktopShortcut"}.
    void triggers(const nlohmann::json& support);
    void focus(Completion done = {});
    void prepareNativeAnimation();
    // A run of the page's own motion, `milliseconds` long; without it the page's default length.
    void animate(bool show, bool reduce, std::optional<double> milliseconds = std::nullopt);
    void guideShown(const std::string& reason);
    void guideHidden();
    // The stored guide progress (null when there is none) and whether this is a fresh user.
    void configureGuide(const nlohmann::json& state, bool freshUser);
    void shortcuts(const std::vector<int>& groups);
    void updateSettings(const std::string& version, bool automatic, bool packageManager);
    void animationSettings(bool disabled, int showMs, int hideMs);
    void setFontSize(int size);
    void newTab();
    void sortSelection();
    void foldAction(bool unmark);
    // Collapses or expands every block of a tab; only a UUID is let into the script.
    void allFolds(const std::string& id, bool collapse);
    void find(bool open);
    void undo();
    void redo();
    // The page's own smoke checks; the answer is their results (or the failure).
    void runSmokeTest(std::function<void(const platform::ScriptResult&)> done);
    void previewFolds();

    // ---- Page work that waits for frames (asynchronous function bodies) ---------------------------

    // The page takes its resting layout for a native animation and reports once it has painted it
    // (two animation frames later).
    void restForSnapshot(std::function<void(const platform::ScriptResult&)> done);
    // The page's own show motion, frozen `milliseconds` in and painted.
    void freezeShowMotion(int milliseconds, std::function<void(const platform::ScriptResult&)> done);
    // The page painted its resting layout (restForSnapshot came back) and has run no motion since, so
    // what the web view last showed is the resting paper.
    bool paintedAtRest() const { return paintedAtRest_; }

private:
    // A selection as the page counts positions in a note's text.
    struct Caret {
        std::int64_t anchor = 0;
        std::int64_t head = 0;
    };

    void call(const std::string& script, Completion completion = {});
    // What the page reports about its state that the application keeps for its return.
    void remember(const std::string& type, const nlohmann::json& body);

    AppContext& app_;
    std::shared_ptr<platform::WebView> web_;
    PageListeners listeners_;
    bool ready_ = false;
    bool composing_ = false;
    bool lostComposition_ = false;
    std::map<std::string, Caret, std::less<>> carets_;
    bool paintedAtRest_ = false;
    // Counts the page's motions, so that a resting layout reported after a later motion counts for
    // nothing (the page runs its calls in order).
    std::uint64_t motions_ = 0;
    std::string initialLibrary_ = R"({"notes":[],"activeID":""})";
};

} // namespace zenmirl
