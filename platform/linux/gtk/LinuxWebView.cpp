#include "platform/linux/gtk/LinuxWebView.hpp"

#include "core/ScriptJson.hpp"
#include "platform/linux/gtk/LinuxApplication.hpp"
#include "platform/linux/gtk/LinuxMenus.hpp"
#include "platform/linux/gtk/PageMessageText.hpp"

#include <algorithm>
#include <cairo.h>
#include <gtk/gtk.h>
#include <utility>
#include <webkit2/webkit2.h>

namespace zenmirl::platform::linux_ {

namespace {

struct PendingScript {
    std::function<void(ScriptResult)> completion;
};

struct PendingSnapshot {
    std::function<void(std::optional<Image>)> completion;
};

bool cancelled(GError* error) {
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

ScriptResult resultOf(JSCValue* value) {
    ScriptResult result;
    result.value = nlohmann::json();
    if (!jsc_value_is_undefined(value)) {
        char* text = jsc_value_to_json(value, 0);
        if (text) {
            result.value = mirl::parseScriptJson(text).value_or(nlohmann::json());
            g_free(text);
        }
    }
    return result;
}

void finishScript(GObject* source, GAsyncResult* async, gpointer data, bool callAsync) {
    std::unique_ptr<PendingScript> pending(static_cast<PendingScript*>(data));
    GError* error = nullptr;
    auto* view = WEBKIT_WEB_VIEW(source);
    JSCValue* value = callAsync ? webkit_web_view_call_async_javascript_function_finish(view, async, &error)
                                : webkit_web_view_evaluate_javascript_finish(view, async, &error);
    if (cancelled(error)) {
        g_error_free(error);
        return;
    }
    ScriptResult result;
    if (value) {
        result = resultOf(value);
        g_object_unref(value);
    } else {
        result.error = error ? error->message : "unknown error";
    }
    if (error) {
        g_error_free(error);
    }
    if (pending->completion) {
        pending->completion(std::move(result));
    }
}

void finishEvaluate(GObject* source, GAsyncResult* async, gpointer data) {
    finishScript(source, async, data, false);
}
void finishCallAsync(GObject* source, GAsyncResult* async, gpointer data) {
    finishScript(source, async, data, true);
}

Image imageOf(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    Image image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            // Cairo's ARGB32 is a premultiplied native-endian word.
            std::uint32_t pixel = row[x];
            auto* out = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            out[0] = static_cast<std::uint8_t>(pixel >> 16);
            out[1] = static_cast<std::uint8_t>(pixel >> 8);
            out[2] = static_cast<std::uint8_t>(pixel);
            out[3] = static_cast<std::uint8_t>(pixel >> 24);
        }
    }
    return image;
}

void finishSnapshot(GObject* source, GAsyncResult* async, gpointer data) {
    std::unique_ptr<PendingSnapshot> pending(static_cast<PendingSnapshot*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), async, &error);
    bool wasCancelled = cancelled(error);
    if (error) {
        g_error_free(error);
    }
    std::optional<Image> image;
    if (surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
        image = imageOf(surface);
    }
    if (surface) {
        cairo_surface_destroy(surface);
    }
    if (!wasCancelled && pending->completion) {
        pending->completion(std::move(image));
    }
}

} // namespace

LinuxWebView::LinuxWebView(const WebViewConfiguration& configuration, LinuxApplication& application)
    : application_(application), handlerName_(configuration.messageHandlerName) {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_in_world(content, handlerName_.c_str(),
                                                                         bridgeWorld);
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_ref_sink(view_);
    g_object_unref(content);
    g_object_unref(context);
    if (!configuration.drawsBackground) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    gtk_widget_set_size_request(widget(), static_cast<int>(configuration.frame.width()),
                                static_cast<int>(configuration.frame.height()));
    cancellable_ = g_cancellable_new();
    std::string signal = "script-message-received::" + handlerName_;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&LinuxWebView::received), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&LinuxWebView::decidePolicy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&LinuxWebView::terminated), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&LinuxWebView::buttonPressed), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(&LinuxWebView::keyPressed), this);
    g_signal_connect(view_, "key-release-event", G_CALLBACK(&LinuxWebView::keyReleased), this);
    heldInputMethod_ = gtk_im_multicontext_new();
    g_signal_connect(heldInputMethod_, "commit", G_CALLBACK(&LinuxWebView::committed), this);
    gtk_widget_show(widget());
}

LinuxWebView::~LinuxWebView() {
    g_cancellable_cancel(cancellable_);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(cancellable_);
    g_signal_handlers_disconnect_by_data(heldInputMethod_, this);
    gtk_im_context_set_client_window(heldInputMethod_, nullptr);
    g_object_unref(heldInputMethod_);
    if (lastButtonPress_) {
        gdk_event_free(static_cast<GdkEvent*>(lastButtonPress_));
    }
    gtk_widget_destroy(widget());
    g_object_unref(view_);
}

GtkWidget* LinuxWebView::widget() const {
    return GTK_WIDGET(view_);
}

void LinuxWebView::loadFile(const std::filesystem::path& file, const std::filesystem::path&) {
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    if (!uri) {
        return;
    }
    pageURI_ = uri;
    g_free(uri);
    // The bridge is written for this document; the one of an earlier page goes.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_remove_all_scripts(content);
    WebKitUserScript* bridge = webkit_user_script_new_for_world(
        bridgeScript(handlerName_, pageURI_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    webkit_web_view_load_uri(view_, pageURI_.c_str());
}

bool LinuxWebView::showsPage(const char* uri) const {
    if (!uri || pageURI_.empty()) {
        return false;
    }
    std::string_view shown(uri);
    return shown.substr(0, shown.find('#')) == pageURI_;
}

void LinuxWebView::reload() {
    webkit_web_view_reload(view_);
}

void LinuxWebView::evaluateJavaScript(const std::string& script,
                                      std::function<void(ScriptResult)> completion) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, cancellable_, finishEvaluate,
                                        new PendingScript{std::move(completion)});
}

void LinuxWebView::callAsyncJavaScript(const std::string& functionBody,
                                       std::function<void(ScriptResult)> completion) {
    webkit_web_view_call_async_javascript_function(
        view_, functionBody.c_str(), static_cast<gssize>(functionBody.size()), nullptr, nullptr, nullptr,
        cancellable_, finishCallAsync, new PendingScript{std::move(completion)});
}

std::optional<Image> LinuxWebView::composedPicture() const {
    GtkWidget* view = widget();
    int width = gtk_widget_get_allocated_width(view);
    int height = gtk_widget_get_allocated_height(view);
    if (!gtk_widget_get_realized(view) || width <= 1 || height <= 1)
        return std::nullopt;
    int scale = gtk_widget_get_scale_factor(view);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* cairo = cairo_create(surface);
    // The class's own draw, not gtk_widget_draw: that one draws nothing while the panel is ordered
    // out, and it would apply the opacity that hides the view during a native animation.
    GTK_WIDGET_GET_CLASS(view)->draw(view, cairo);
    cairo_destroy(cairo);
    Image image = imageOf(surface);
    cairo_surface_destroy(surface);
    image.scale = scale;
    // A view that has not received a frame from the web process yet draws nothing at all.
    bool painted = false;
    for (std::size_t i = 3; i < image.pixels.size() && !painted; i += 4)
        painted = image.pixels[i] != 0;
    if (!painted)
        return std::nullopt;
    return image;
}

void LinuxWebView::takeSnapshot(std::function<void(std::optional<Image>)> completion) {
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, cancellable_, finishSnapshot,
                                 new PendingSnapshot{std::move(completion)});
}

void LinuxWebView::setHidden(bool hidden) {
    hidden_ = hidden;
    gtk_widget_set_opacity(widget(), hidden ? 0.0 : 1.0);
}

HeldInput LinuxWebView::takeHeldInput() {
    if (holdingKeys_) {
        char* preedit = nullptr;
        gtk_im_context_get_preedit_string(heldInputMethod_, &preedit, nullptr, nullptr);
        if (preedit && *preedit) {
            held_.lostComposition = true;
        }
        g_free(preedit);
        gtk_im_context_reset(heldInputMethod_);
        if (heldFocus_) {
            gtk_im_context_focus_out(heldInputMethod_);
        }
        gtk_im_context_set_client_window(heldInputMethod_, nullptr);
    }
    holdingKeys_ = false;
    heldFocus_ = false;
    return std::exchange(held_, {});
}

void LinuxWebView::becomeFirstResponder() {
    gtk_widget_grab_focus(widget());
}

Rect LinuxWebView::bounds() const {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget(), &allocation);
    return {0, 0, static_cast<double>(allocation.width), static_cast<double>(allocation.height)};
}

void LinuxWebView::popUpMenu(std::shared_ptr<Menu> menu, Point location) {
    LinuxMenus::popUp(std::move(menu), widget(), location, static_cast<GdkEvent*>(lastButtonPress_),
                      application_);
}

void LinuxWebView::editAction(StandardAction action) {
    const char* command = nullptr;
    switch (action) {
    case StandardAction::cut:
        command = WEBKIT_EDITING_COMMAND_CUT;
        break;
    case StandardAction::copy:
        command = WEBKIT_EDITING_COMMAND_COPY;
        break;
    case StandardAction::paste:
        command = WEBKIT_EDITING_COMMAND_PASTE;
        break;
    case StandardAction::selectAll:
        command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
        break;
    case StandardAction::terminate:
        return;
    }
    webkit_web_view_execute_editing_command(view_, command);
}

void LinuxWebView::received(void*, void* result, void* self) {
    auto* web = static_cast<LinuxWebView*>(self);
    auto delegate = web->delegate_.lock();
    // The bridge is only in the page; this is the check that holds even if a document that is not
    // the page got one.
    if (!delegate || !web->showsPage(webkit_web_view_get_uri(web->view_))) {
        return;
    }
    // The engine's own values, whose strings can be read without a conversion (see pageMessageBody).
    auto* script = static_cast<WebKitJavascriptResult*>(result);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_javascript_result_get_global_context(script);
    JSValueRef value = webkit_javascript_result_get_value(script);
    G_GNUC_END_IGNORE_DEPRECATIONS
    auto body = pageMessageBody(context, value);
    if (body) {
        delegate->didReceiveScriptMessage(ScriptMessage{web->handlerName_, std::move(*body), true});
    }
}

int LinuxWebView::decidePolicy(WebKitWebView*, void* decision, int type, void* self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* web = static_cast<LinuxWebView*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    NavigationAction navigation;
    if (uri && *uri) {
        navigation.url = uri;
    }
    // WebKitGTK does not say which frame navigates; the page forbids frames, so every navigation is
    // taken for the page's own.
    navigation.toLoadedPage = web->showsPage(uri);
    navigation.userGesture =
        webkit_navigation_action_is_user_gesture(action) &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    auto delegate = web->delegate_.lock();
    bool allowed =
        delegate ? delegate->decidePolicy(navigation) == NavigationPolicy::allow : navigation.toLoadedPage;
    // A new window is never opened: the panel is the only window the page has.
    if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    } else {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    }
    return TRUE;
}

void LinuxWebView::terminated(WebKitWebView*, int, void* self) {
    auto* web = static_cast<LinuxWebView*>(self);
    if (!web->holdingKeys_) {
        web->holdingKeys_ = true;
        gtk_im_context_set_client_window(web->heldInputMethod_, gtk_widget_get_window(web->widget()));
    }
    if (auto delegate = web->delegate_.lock()) {
        delegate->webContentProcessDidTerminate();
    }
}

int LinuxWebView::buttonPressed(GtkWidget*, void* event, void* self) {
    auto* web = static_cast<LinuxWebView*>(self);
    if (web->lastButtonPress_) {
        gdk_event_free(static_cast<GdkEvent*>(web->lastButtonPress_));
    }
    web->lastButtonPress_ = gdk_event_copy(static_cast<GdkEvent*>(event));
    return FALSE;
}

// F10 alone opens the main menu at the pointer: without a menu bar it is the keyboard's way to the menus.
// Any other key is held while the page is gone.
int LinuxWebView::keyPressed(GtkWidget* widget, void* event, void* self) {
    auto* web = static_cast<LinuxWebView*>(self);
    auto* key = static_cast<GdkEventKey*>(event);
    const auto& menu = web->application_.mainMenu();
    if (key->keyval != GDK_KEY_F10 || (key->state & gtk_accelerator_get_default_mod_mask()) != 0 || !menu) {
        if (web->holdingKeys_) {
            web->holdKey(event);
        }
        return web->holdingKeys_;
    }
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    int x = 0;
    int y = 0;
    gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
    Rect area = web->bounds();
    Point location{std::clamp<double>(x, 0, area.width()), std::clamp<double>(y, 0, area.height())};
    LinuxMenus::popUp(menu, widget, location, static_cast<GdkEvent*>(event), web->application_);
    return TRUE;
}

int LinuxWebView::keyReleased(GtkWidget*, void* event, void* self) {
    auto* web = static_cast<LinuxWebView*>(self);
    if (web->holdingKeys_) {
        gtk_im_context_filter_keypress(web->heldInputMethod_, static_cast<GdkEventKey*>(event));
    }
    return web->holdingKeys_;
}

void LinuxWebView::committed(GtkIMContext*, const char* text, void* self) {
    static_cast<LinuxWebView*>(self)->held_.text += text;
}

// Return and Backspace are the page's own editing keys, so the input method leaves them; they are
// the only ones besides text whose effect is plain without the page.
void LinuxWebView::holdKey(void* event) {
    auto* key = static_cast<GdkEventKey*>(event);
    if (!heldFocus_) {
        gtk_im_context_focus_in(heldInputMethod_);
        heldFocus_ = true;
    }
    if (gtk_im_context_filter_keypress(heldInputMethod_, key) || key->is_modifier) {
        return;
    }
    const bool plain = (key->state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK) == 0;
    if (plain && (key->keyval == GDK_KEY_Return || key->keyval == GDK_KEY_KP_Enter)) {
        held_.text += '\n';
    } else if (plain && key->keyval == GDK_KEY_BackSpace && !held_.text.empty()) {
        // Back over one whole UTF-8 sequence.
        std::size_t end = held_.text.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(held_.text[end]) & 0xC0) == 0x80) {
            --end;
        }
        held_.text.erase(end);
    } else {
        ++held_.lostKeys;
    }
}

} // namespace zenmirl::platform::linux_
