#pragma once

#include "platform/Application.hpp"
#include "platform/WebView.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GCancellable GCancellable;
typedef struct _GtkIMContext GtkIMContext;
typedef struct _WebKitWebView WebKitWebView;

namespace zenmirl::platform::linux_ {

class LinuxApplication;

// The editor page's web view: a WebKitWebView with an ephemeral context (nothing the page stores
// survives a restart) and a transparent background.
//
// WebKitGTK's script messages carry no frame, so the message handler lives in an isolated script
// world that neither the page's own world nor any frame can see. A bridge script, injected into the
// top frame only, forwards each `zenmirl-message` event whose detail is JSON text; every message
// that arrives therefore comes from the main frame.
//
// Completions of pending calls are dropped when the view is destroyed.
//
// While the content process is dead and until the new page has taken what was typed, key presses
// stop here: their text (through an input method of the view's own, so that dead keys, compose
// sequences and committed input-method text come out as typed) is kept for takeHeldInput().
class LinuxWebView final : public WebView {
public:
    static constexpr const char* bridgeWorld = "zenmirl-bridge";

    LinuxWebView(const WebViewConfiguration& configuration, LinuxApplication& application);
    ~LinuxWebView() override;
    LinuxWebView(const LinuxWebView&) = delete;
    LinuxWebView& operator=(const LinuxWebView&) = delete;

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override { delegate_ = std::move(delegate); }
    // WebKitGTK lets a file: page read file: URLs by itself; the folder needs no grant of its own.
    void loadFile(const std::filesystem::path& file, const std::filesystem::path& readAccessFolder) override;
    void reload() override;
    void evaluateJavaScript(const std::string& script, std::function<void(ScriptResult)> completion) override;
    void callAsyncJavaScript(const std::string& functionBody,
                             std::function<void(ScriptResult)> completion) override;
    void takeSnapshot(std::function<void(std::optional<Image>)> completion) override;
    // The web view's own drawing of its last frame into a picture: no round trip to the web process.
    std::optional<Image> composedPicture() const override;
    bool isHidden() const override { return hidden_; }
    // A hidden view keeps its page running and can still be snapshotted; it is only not drawn.
    void setHidden(bool hidden) override;
    HeldInput takeHeldInput() override;
    void becomeFirstResponder() override;
    Rect bounds() const override;
    bool isFlipped() const override { return true; }
    void popUpMenu(std::shared_ptr<Menu> menu, Point location) override;

    // Runs a standard edit action (cut, copy, paste, select all) in the page.
    void editAction(StandardAction action);

    GtkWidget* widget() const;

private:
    static void received(void* manager, void* result, void* self);
    static int decidePolicy(WebKitWebView* view, void* decision, int type, void* self);
    static void terminated(WebKitWebView* view, int reason, void* self);
    static int buttonPressed(GtkWidget* widget, void* event, void* self);
    static int keyPressed(GtkWidget* widget, void* event, void* self);
    static int keyReleased(GtkWidget* widget, void* event, void* self);
    static void committed(GtkIMContext* context, const char* text, void* self);
    void holdKey(void* event);
    // The view shows the document given to loadFile, a fragment aside.
    bool showsPage(const char* uri) const;

    LinuxApplication& application_;
    std::string handlerName_;
    // The file given to loadFile as the view's URI; the bridge and the messages belong to it alone.
    std::string pageURI_;
    WebKitWebView* view_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    std::weak_ptr<WebViewDelegate> delegate_;
    bool hidden_ = false;
    // A pop-up menu needs a trigger event; the page's context menu comes as a message after one.
    void* lastButtonPress_ = nullptr;
    bool holdingKeys_ = false;
    bool heldFocus_ = false;
    HeldInput held_;
    GtkIMContext* heldInputMethod_ = nullptr;
};

} // namespace zenmirl::platform::linux_
