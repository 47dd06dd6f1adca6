// The real WebKitGTK web view in a real panel on a private Xvfb desktop.
#include "platform/linux/gtk/LinuxWebView.hpp"

#include "platform/linux/LinuxPlatform.hpp"
#include "tests/e2e/WebViewWorld.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zenmirl::e2e {
namespace {

using platform::NavigationAction;
using platform::NavigationPolicy;
using platform::ScriptMessage;
using platform::ScriptResult;

// The application's side of the view, recording what the view reports.
class RecordingDelegate : public platform::WebViewDelegate {
public:
    void didReceiveScriptMessage(ScriptMessage message) override { messages.push_back(std::move(message)); }
    NavigationPolicy decidePolicy(const NavigationAction& action) override {
        navigations.push_back(action.url.value_or(""));
        toLoadedPage.push_back(action.toLoadedPage);
        bool file = action.url && action.url->rfind("file:", 0) == 0;
        return file ? NavigationPolicy::allow : NavigationPolicy::cancel;
    }
    void webContentProcessDidTerminate() override { ++terminations; }

    // The is_object check comes first because value() throws on JSON that is not an object. An
    // object without a type reads as an empty string and matches no real name.
    bool hasType(const std::string& type) const {
        for (const auto& message : messages) {
            if (message.body.is_object() && message.body.value("type", "") == type) {
                return true;
            }
        }
        return false;
    }
    // Returns the first match in order of arrival. The pointer goes into the messages vector, so
    // it is good only until another message arrives or the vector is cleared.
    const ScriptMessage* find(const std::string& type) const {
        for (const auto& message : messages) {
            if (message.body.is_object() && message.body.value("type", "") == type) {
                return &message;
            }
        }
        return nullptr;
    }

    std::vector<ScriptMessage> messages;
    std::vector<std::string> navigations;
    std::vector<bool> toLoadedPage;
    int terminations = 0;
};

// Posts the way the editor page does where it cannot see the handler.
constexpr const char* postHelper = R"(<script>
function post(detail) { document.dispatchEvent(new CustomEvent('zenmirl-message', {detail})); }
</script>)";

class LinuxWebViewTest : public DesktopPlatformSuite {
protected:
    // Panel and view share the size 400 by 300, which the picture tests expect back as the image
    // size. The delegate is set before any load, so the first page's messages and navigations are
    // recorded.
    void SetUp() override {
        platform::PanelConfiguration configuration;
        configuration.contentRect = {100, 100, 400, 300};
        configuration.title = "Zenmirl";
        configuration.level = platform::WindowLevel::floating;
        panel = platformObject->makePanel(configuration);
        web = platformObject->makeWebView({"zenMirl", {0, 0, 400, 300}, false});
        web->setDelegate(delegate);
        panel->setWebView(web);
        panel->orderFrontRegardless();
    }
    // The view is taken out of the panel before either is released, so the panel does not go on
    // showing a view the fixture has dropped.
    void TearDown() override {
        panel->orderOut();
        panel->setWebView(nullptr);
        web.reset();
        panel.reset();
    }

    void load(const std::string& body) {
        writeFile(pages / "page.html",
                  std::string("<!doctype html><meta charset=utf-8>") + postHelper + body);
        web->loadFile(pages / "page.html", pages.path());
    }
    ScriptResult evaluate(const std::string& script) {
        std::optional<ScriptResult> result;
        web->evaluateJavaScript(script, [&](ScriptResult r) { result = std::move(r); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, 10)) << script;
        return result.value_or(ScriptResult{});
    }
    ScriptResult callAsync(const std::string& body) {
        std::optional<ScriptResult> result;
        web->callAsyncJavaScript(body, [&](ScriptResult r) { result = std::move(r); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, 10)) << body;
        return result.value_or(ScriptResult{});
    }
    bool waitForMessage(const std::string& type) {
        return spinUntil([&] { return delegate->hasType(type); }, 15);
    }

    TempFolder pages;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<platform::Panel> panel;
    std::shared_ptr<platform::WebView> web;
};

TEST_F(LinuxWebViewTest, OnlyTheTopFrameReachesTheHandlerAndThePageCannotSeeIt) {
    load(R"(<iframe srcdoc="<script>document.dispatchEvent(new CustomEvent('zenmirl-message',
              {detail: JSON.stringify({type: 'fromFrame'})}))</script>"></iframe>
        <script>
        post('not json');
        document.dispatchEvent(new CustomEvent('zenmirl-message', {detail: {type: 'notText'}}));
        const visible = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zenMirl);
        post(JSON.stringify({type: 'handler', visible}));
        window.addEventListener('load', () => setTimeout(() => post(JSON.stringify({type: 'done'})), 200));
        </script>)");
    // The load event waits for the inner frame, and "done" follows 200 ms later, so a message
    // wrongly let through from the frame would already be in the list.
    ASSERT_TRUE(waitForMessage("done"));
    std::vector<std::string> types;
    for (const auto& message : delegate->messages) {
        EXPECT_EQ(message.name, "zenMirl");
        EXPECT_TRUE(message.isMainFrame);
        types.push_back(message.body.value("type", "?"));
    }
    // Comparing the whole list shows that the frame's message, the text that is not JSON and the
    // detail that is not text were all dropped, and that the rest kept their order.
    EXPECT_EQ(types, (std::vector<std::string>{"handler", "done"}));
    EXPECT_EQ(delegate->find("handler")->body["visible"], false);
}

TEST_F(LinuxWebViewTest, LoneSurrogatesArriveAsReplacementCharacters) {
    struct Case {
        const char* name;
        const char* detail;
        const char* text;
    };
    const Case cases[] = {
        {"escapedHigh", "JSON.stringify({type: 'escapedHigh', text: 'a\\ud800b'})",
         "a\xEF\xBF\xBD"
         "b"},
        {"escapedLow", "JSON.stringify({type: 'escapedLow', text: '\\udc00'})", "\xEF\xBF\xBD"},
        {"rawHigh", "'{\"type\":\"rawHigh\",\"text\":\"x' + '\\ud83d' + '\"}'", "x\xEF\xBF\xBD"},
        {"pair", "JSON.stringify({type: 'pair', text: '\\ud83d\\ude00'})", "\xF0\x9F\x98\x80"},
        {"backslash", "JSON.stringify({type: 'backslash', text: '\\\\ud800'})", "\\ud800"},
    };
    std::string script;
    for (const auto& c : cases) {
        script += std::string("post(") + c.detail + ");\n";
    }
    // "done" is posted last, so one wait covers all the cases before it.
    load("<script>" + script + "post(JSON.stringify({type: 'done'}));</script>");
    ASSERT_TRUE(waitForMessage("done"));
    for (const auto& c : cases) {
        const ScriptMessage* message = delegate->find(c.name);
        ASSERT_NE(message, nullptr) << c.name;
        EXPECT_EQ(message->body.value("text", ""), c.text) << c.name;
    }
}

TEST_F(LinuxWebViewTest, NavigationsGoThroughTheDelegateAndNoWindowOpens) {
    const auto second = pages / "second.html";
    writeFile(second, std::string("<!doctype html>") + postHelper +
                          "<script>post(JSON.stringify({type: 'second'}))</script>");
    load("<script>post(JSON.stringify({type: 'first'}))</script>");
    ASSERT_TRUE(waitForMessage("first"));
    GList* before = gtk_window_list_toplevels();
    guint windows = g_list_length(before);
    g_list_free(before);

    evaluate("location.href = 'http://127.0.0.1/elsewhere'; 0");
    spinUntil([&] { return delegate->navigations.size() >= 2; }, 5);
    evaluate("window.open('https://127.0.0.1/window'); 0");
    EXPECT_EQ(evaluate("location.protocol").value, "file:");
    GList* after = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(after), windows);
    g_list_free(after);

    EXPECT_NE(
        std::find(delegate->navigations.begin(), delegate->navigations.end(), "http://127.0.0.1/elsewhere"),
        delegate->navigations.end())
        << ::testing::PrintToString(delegate->navigations);
    ASSERT_FALSE(delegate->toLoadedPage.empty());
    EXPECT_TRUE(delegate->toLoadedPage.front()) << "the load of the page itself";
    EXPECT_FALSE(delegate->toLoadedPage.back()) << "a web address is not the page";
}

// A document that is not the one loaded (a file of the sync folder that a page was led to, which
// the application's delegate refuses; this one lets it in) has no bridge: what it posts reaches
// nobody, and a page loaded again reaches it again.
TEST_F(LinuxWebViewTest, OnlyTheLoadedDocumentReachesTheHandler) {
    const auto other = pages / "note.html";
    writeFile(other, std::string("<!doctype html>") + postHelper +
                         "<script>post(JSON.stringify({type: 'other'}));document.title = 'shown';</script>");
    load("<script>post(JSON.stringify({type: 'first'}))</script>");
    ASSERT_TRUE(waitForMessage("first"));
    evaluate("location.hash = 'top'; 0");
    evaluate("location.href = 'file://" + other.string() + "'; 0");
    ASSERT_TRUE(spinUntil([&] { return evaluate("document.title").value == "shown"; }, 10));
    EXPECT_EQ(evaluate("typeof window.webkit").value, "undefined") << "no handler in the other document";
    spinUntil([] { return false; }, 0.3);
    EXPECT_FALSE(delegate->hasType("other"));
    ASSERT_FALSE(delegate->toLoadedPage.empty());
    EXPECT_FALSE(delegate->toLoadedPage.back()) << "the note's file is not the page";

    load("<script>post(JSON.stringify({type: 'again'}))</script>");
    EXPECT_TRUE(waitForMessage("again")) << "the page, loaded again, reaches the handler";
}

// A file dragged from the file manager and dropped on the view comes as a navigation to it, which
// the view reports as not the page (the application refuses it; this delegate would let it in).
TEST_F(LinuxWebViewTest, AFileDroppedOnTheViewIsANavigationAwayFromThePage) {
    const auto dropped = pages / "dropped.html";
    writeFile(dropped, "<!doctype html><title>dropped</title>");
    load("<style>html, body { margin: 0; height: 100%; }</style><script>post(JSON.stringify({type: 'ready'}))"
         "</script>");
    ASSERT_TRUE(waitForMessage("ready"));

    // A drag source of our own, as a file manager offers a file: its URI list.
    GtkWidget* source = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(source), 700, 500);
    gtk_window_set_default_size(GTK_WINDOW(source), 80, 80);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), box);
    GtkTargetEntry uris{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uris, 1, GDK_ACTION_COPY);
    static std::string droppedURI;
    droppedURI = "file://" + dropped.string();
    void (*offer)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer) =
        [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
            gchar* list[] = {droppedURI.data(), nullptr};
            gtk_selection_data_set_uris(data, list);
        };
    g_signal_connect(box, "drag-data-get", G_CALLBACK(offer), nullptr);
    gtk_widget_show_all(source);
    spinUntil([] { return false; }, 0.3);

    gint viewX = 0;
    gint viewY = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(
                              static_cast<platform::linux_::LinuxWebView&>(*web).widget())),
                          &viewX, &viewY);
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    auto moveTo = [&](int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        XFlush(display);
        spinUntil([] { return false; }, 0.05);
    };
    moveTo(740, 540);
    XTestFakeButtonEvent(display, 1, True, 0);
    for (int step = 1; step <= 20; ++step) {
        moveTo(740 + (viewX + 150 - 740) * step / 20, 540 + (viewY + 150 - 540) * step / 20);
    }
    moveTo(viewX + 151, viewY + 151);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);

    EXPECT_TRUE(spinUntil(
        [&] {
            return std::find(delegate->navigations.begin(), delegate->navigations.end(), droppedURI) !=
                   delegate->navigations.end();
        },
        10))
        << ::testing::PrintToString(delegate->navigations);
    EXPECT_FALSE(delegate->toLoadedPage.back()) << "the dropped file is not the page";
    gtk_widget_destroy(source);
}

TEST_F(LinuxWebViewTest, ScriptsReturnTheirValuesOrTheirErrors) {
    load("<script>post(JSON.stringify({type: 'ready'}))</script>");
    ASSERT_TRUE(waitForMessage("ready"));
    EXPECT_EQ(evaluate("1 + 2").value, 3);
    // The parentheses make this an object; a leading brace would open a block.
    EXPECT_EQ(evaluate("({a: 'x', b: [true, null]})").value,
              nlohmann::json::parse(R"({"a":"x","b":[true,null]})"));
    // JSON has no undefined, so it arrives as null, which is what a default json value holds.
    EXPECT_EQ(evaluate("undefined").value, nlohmann::json());
    auto thrown = evaluate("throw new Error('boom')");
    ASSERT_FALSE(thrown.succeeded());
    EXPECT_NE(thrown.error->find("boom"), std::string::npos);

    EXPECT_EQ(callAsync("return await new Promise(resolve => setTimeout(() => resolve(7), 20));").value, 7);
    // Frame callbacks depend on the page being drawn, so this one relies on the panel that SetUp
    // brought to the front.
    EXPECT_EQ(
        callAsync("return await new Promise(resolve => requestAnimationFrame(() => resolve(8)));").value, 8);
    // A throw inside the function body becomes a rejected promise and has to arrive as an error,
    // like the plain throw above.
    auto rejected = callAsync("throw new Error('refused');");
    ASSERT_FALSE(rejected.succeeded());
    EXPECT_NE(rejected.error->find("refused"), std::string::npos);
}

TEST_F(LinuxWebViewTest, SnapshotKeepsTransparencyAndWorksWhileThePanelIsHidden) {
    load(R"(<style>html, body { margin: 0; background: transparent; }
              #paper { width: 100px; height: 50px; background: rgb(255, 0, 0); }</style>
            <div id=paper></div>
            <script>window.addEventListener('load', () => setTimeout(() => post(JSON.stringify({type: 'painted'})), 300));</script>)");
    ASSERT_TRUE(waitForMessage("painted"));
    panel->orderOut();
    // The outer optional tells whether the callback has run, the inner one whether it brought a
    // picture.
    std::optional<std::optional<platform::Image>> shot;
    web->takeSnapshot([&](std::optional<platform::Image> image) { shot = std::move(image); });
    ASSERT_TRUE(spinUntil([&] { return shot.has_value(); }, 10));
    ASSERT_TRUE(shot->has_value());
    const platform::Image& image = **shot;
    EXPECT_EQ(image.width, 400);
    EXPECT_EQ(image.height, 300);
    // Four bytes a pixel in the order red, green, blue, alpha, with rows packed without padding:
    // (10, 10) starts at (10 * 400 + 10) * 4 = 16040.
    auto pixel = [&](int x, int y) {
        const auto* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 0, 0, 255}));
    // This point lies outside the 100 by 50 paper, so only its alpha matters.
    EXPECT_EQ(pixel(300, 200)[3], 0);
}

// The native animation's picture of a resting page: what the view last put on screen, at once, also
// once the panel is ordered out (the page does not paint then).
TEST_F(LinuxWebViewTest, TheComposedPictureIsTheLastFrameShownAlsoWhileThePanelIsHidden) {
    load(R"(<style>html, body { margin: 0; background: transparent; }
              #paper { width: 100px; height: 50px; background: rgb(0, 0, 255); }</style>
            <div id=paper></div>
            <script>window.addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(
                () => post(JSON.stringify({type: 'painted'})))));</script>)");
    ASSERT_TRUE(waitForMessage("painted"));
    std::optional<platform::Image> shown;
    // The frame reaches the panel a moment after the page painted it.
    ASSERT_TRUE(spinUntil(
        [&] {
            // There may be no picture yet, or one from before the paper was drawn. Byte 2 is blue,
            // so the wait ends when the paper shows at (10, 10).
            shown = web->composedPicture();
            return shown && shown->pixels[(10 * shown->width + 10) * 4 + 2] == 255;
        },
        5));
    panel->orderOut();
    // The picture taken while the panel was up and one taken after hiding must pass the same
    // checks.
    for (const auto& picture : {shown, web->composedPicture()}) {
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, 400);
        EXPECT_EQ(picture->height, 300);
        auto pixel = [&](int x, int y) {
            const auto* p = &picture->pixels[(static_cast<size_t>(y) * picture->width + x) * 4];
            return std::vector<int>{p[0], p[1], p[2], p[3]};
        };
        EXPECT_EQ(pixel(10, 10), (std::vector<int>{0, 0, 255, 255}));
        EXPECT_EQ(pixel(300, 200)[3], 0) << "premultiplied, transparent outside the paper";
    }
}

TEST_F(LinuxWebViewTest, ADeadContentProcessIsReportedAndAReloadBringsThePageBack) {
    load("<script>post(JSON.stringify({type: 'ready'}))</script>");
    ASSERT_TRUE(waitForMessage("ready"));
    // The platform interface does not expose the GTK widget, which the WebKit call below needs.
    auto* view = dynamic_cast<platform::linux_::LinuxWebView*>(web.get());
    ASSERT_NE(view, nullptr);
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view->widget()));
    ASSERT_TRUE(spinUntil([&] { return delegate->terminations == 1; }, 10));
    // Without this the first "ready" would satisfy the last wait before the reload had done
    // anything.
    delegate->messages.clear();
    web->reload();
    EXPECT_TRUE(waitForMessage("ready"));
}

} // namespace
} // namespace zenmirl::e2e
