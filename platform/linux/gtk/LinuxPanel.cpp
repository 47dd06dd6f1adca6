#include "platform/linux/gtk/LinuxPanel.hpp"

#include "platform/linux/gtk/GlAreaGpuView.hpp"
#include "platform/linux/gtk/LinuxApplication.hpp"
#include "platform/linux/gtk/LinuxContentRouting.hpp"
#include "platform/linux/gtk/LinuxCoordinates.hpp"
#include "platform/linux/gtk/LinuxKeyEvents.hpp"
#include "platform/linux/gtk/LinuxMenus.hpp"
#include "platform/linux/gtk/LinuxPanelFocus.hpp"
#include "platform/linux/gtk/LinuxScreens.hpp"
#include "platform/linux/gtk/LinuxWebView.hpp"
#include "platform/linux/gtk/LinuxWindowButtons.hpp"
#include "platform/linux/wayland/WaylandLayer.hpp"
#include "platform/linux/wayland/WaylandPointer.hpp"
#include "platform/linux/x11/GlxGpuWindow.hpp"
#include "platform/linux/x11/X11Frontmost.hpp"
#include "platform/linux/x11/X11PanelShapes.hpp"
#include "platform/linux/x11/X11StandIn.hpp"

#include <cmath>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

int pixels(double points) {
    return static_cast<int>(std::lround(points));
}

} // namespace

LinuxPanel::LinuxPanel(const PanelConfiguration& configuration, PanelSurface surface,
                       LinuxApplication& application)
    : application_(application), frame_(configuration.contentRect), minSize_(configuration.minSize),
      styleMask_(configuration.styleMask), background_(configuration.background),
      ignoresMouseEvents_(configuration.ignoresMouseEvents), layer_(surface == PanelSurface::layerShell) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    GtkWindow* window = GTK_WINDOW(window_);
    // A Wayland client cannot place a toplevel of its own: there the panel is a layer surface.
    if (layer_) {
        WaylandLayer::makeOverlay(window, "zenmirl");
        WaylandPointer::follow(window_, [this] { return LinuxCoordinates::rootTopLeft(frame_); });
    }
    gtk_window_set_title(window, configuration.title.c_str());
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
    if (rgba && !configuration.opaque) {
        gtk_widget_set_visual(window_, rgba);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_window_set_keep_above(window, configuration.level > WindowLevel::normal);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    if (configuration.collectionBehavior & CollectionBehavior::canJoinAllSpaces) {
        gtk_window_stick(window);
    }
    GdkGeometry hints{};
    hints.min_width = pixels(minSize_.width);
    hints.min_height = pixels(minSize_.height);
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_USER_POS));
    overlay_ = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    gtk_widget_show(overlay_);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&LinuxPanel::keyPressed), this);
    g_signal_connect(window_, "draw", G_CALLBACK(&LinuxPanel::draw), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(&LinuxPanel::activeChanged), this);
    // Closing from the window manager only orders the panel out; closing never quits.
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    routing_ = std::make_unique<LinuxContentRouting>(window_, [this] { return frame_; });
    // Only a panel with a paper has a margin to cut away; a coloured panel (the trigger marker) is
    // drawn whole. The margins are in the panel's own coordinates, y from the top.
    if (const auto& paper = configuration.paperRect) {
        const Rect& whole = configuration.contentRect;
        margins_ = {
            static_cast<int>(paper->minX() - whole.minX()), static_cast<int>(whole.maxY() - paper->maxY()),
            static_cast<int>(whole.maxX() - paper->maxX()), static_cast<int>(paper->minY() - whole.minY())};
        shapes_ = std::make_unique<X11PanelShapes>(window_, margins_);
    }
    buttons_ = std::make_unique<LinuxWindowButtons>(window_, [this] { return frame_; });
    X11StandIn::shared().claimRestoreHandler(this, [this] { deminiaturize(); });
    setFrame(frame_, false);
    applyInputShape();
}

LinuxPanel::~LinuxPanel() {
    WaylandPointer::forget(window_);
    X11StandIn::shared().releaseRestoreHandler(this);
    buttons_.reset();
    shapes_.reset();
    routing_.reset();
    if (gpuWindow_) {
        gpuWindow_->detach();
    }
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

GtkWindow* LinuxPanel::window() const {
    return GTK_WINDOW(window_);
}

void LinuxPanel::setKeyEquivalentHandler(std::function<bool(const KeyEvent&)> handler) {
    keyHandler_ = std::move(handler);
}

bool LinuxPanel::performKeyEquivalent(const KeyEvent& event) {
    if (keyHandler_) {
        auto handler = keyHandler_;
        if (handler(event)) {
            return true;
        }
    }
    auto menu = application_.mainMenu();
    return menu && LinuxMenus::performKeyEquivalent(*menu, event, application_);
}

void LinuxPanel::setFrame(const Rect& frame, bool display) {
    bool resized = frame.size != frame_.size;
    frame_ = frame;
    Point topLeft = LinuxCoordinates::rootTopLeft(frame);
    if (layer_) {
        WaylandLayer::place(window(), {topLeft, frame.size});
    } else {
        gtk_window_move(window(), pixels(topLeft.x), pixels(topLeft.y));
    }
    gtk_window_resize(window(), std::max(1, pixels(frame.width())), std::max(1, pixels(frame.height())));
    if (display) {
        gtk_widget_queue_draw(window_);
    }
    buttons_->setFrame(windowControlsFrame_);
    if (resized) {
        if (auto view = contentView_.lock()) {
            view->layout();
        }
    }
}

std::optional<Screen> LinuxPanel::screen() const {
    std::optional<Screen> best;
    double bestArea = 0;
    for (const Screen& candidate : LinuxScreens().screens()) {
        Rect common = candidate.frame.intersection(frame_);
        double area = common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = candidate;
        }
    }
    return best;
}

void LinuxPanel::orderFrontRegardless() {
    if (layer_ && !isVisible()) {
        WaylandLayer::setKeyboard(window(), WaylandLayer::Keyboard::none);
    }
    gtk_window_set_focus_on_map(window(), FALSE);
    gtk_window_set_accept_focus(window(), TRUE);
    setFrame(frame_, false);
    gtk_widget_show(window_);
    if (GdkWindow* native = gtk_widget_get_window(window_)) {
        gdk_window_raise(native);
    }
}

void LinuxPanel::orderOut() {
    if (isKeyWindow()) {
        noteFocusLeftWithOurWindow();
    }
    gtk_widget_hide(window_);
}

void LinuxPanel::makeKeyAndOrderFront() {
    gtk_window_set_focus_on_map(window(), TRUE);
    setFrame(frame_, false);
    gtk_widget_show(window_);
    makeKey();
}

void LinuxPanel::makeKey() {
    // Exclusive takes the keyboard at once; once it has come, on demand lets a click elsewhere take it.
    if (layer_) {
        WaylandLayer::setKeyboard(window(), WaylandLayer::Keyboard::exclusive);
    }
    showWithFocus(window());
}

bool LinuxPanel::isVisible() const {
    return gtk_widget_get_visible(window_);
}

bool LinuxPanel::isKeyWindow() const {
    return gtk_window_is_active(window());
}

double LinuxPanel::alpha() const {
    return gtk_widget_get_opacity(window_);
}

void LinuxPanel::setAlpha(double alpha) {
    gtk_widget_set_opacity(window_, alpha);
}

void LinuxPanel::setIgnoresMouseEvents(bool ignores) {
    ignoresMouseEvents_ = ignores;
    applyInputShape();
}

void LinuxPanel::setMouseArea(std::vector<Rect> area) {
    if (area == mouseArea_)
        return;
    mouseArea_ = std::move(area);
    if (layer_ && !ignoresMouseEvents_)
        applyInputShape();
}

void LinuxPanel::miniaturize() {
    miniaturized_ = true;
    X11StandIn::shared().setRestoreHandler(this, [this] { deminiaturize(); });
    orderOut();
}

void LinuxPanel::deminiaturize() {
    if (!miniaturized_) {
        return;
    }
    miniaturized_ = false;
    orderFrontRegardless();
    if (auto delegate = delegate_.lock()) {
        delegate->windowDidDeminiaturize();
    }
}

void LinuxPanel::setWebView(std::shared_ptr<WebView> view) {
    if (webView_) {
        gtk_container_remove(GTK_CONTAINER(overlay_), webView_->widget());
    }
    webView_ = std::dynamic_pointer_cast<LinuxWebView>(view);
    if (webView_) {
        gtk_container_add(GTK_CONTAINER(overlay_), webView_->widget());
    }
}

void LinuxPanel::setGpuView(std::shared_ptr<GpuView> view) {
    if (gpuView_) {
        gtk_container_remove(GTK_CONTAINER(overlay_), gpuView_->widget());
    }
    if (gpuWindow_) {
        gpuWindow_->detach();
    }
    gpuWindow_ = std::dynamic_pointer_cast<GlxGpuWindow>(view);
    if (gpuWindow_) {
        // Its window and context are made now rather than on the first show, which has no time to spare.
        gtk_widget_realize(window_);
        gpuWindow_->attach(window_);
    }
    gpuView_ = std::dynamic_pointer_cast<GlAreaGpuView>(view);
    if (gpuView_) {
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), gpuView_->widget());
        // Its GL context is made now rather than on the first show, which has no time to spare.
        gtk_widget_realize(gpuView_->widget());
    }
}

std::shared_ptr<WindowButton> LinuxPanel::standardWindowButton(WindowButtonKind kind) {
    return buttons_->button(kind);
}

void LinuxPanel::setWindowControlsFrame(const Rect& frame) {
    windowControlsFrame_ = frame;
    buttons_->setFrame(frame);
}

void LinuxPanel::setContentView(std::weak_ptr<ContentView> view) {
    contentView_ = view;
    routing_->setContentView(std::move(view));
}

void LinuxPanel::setTrackingAreas(std::vector<TrackingArea> areas) {
    trackingAreas_ = areas;
    routing_->setTrackingAreas(std::move(areas));
}

void LinuxPanel::setCursorRects(std::vector<CursorRect> rects) {
    cursorRects_ = rects;
    routing_->setCursorRects(std::move(rects));
}

void LinuxPanel::applyInputShape() {
    // On Wayland the pointer is known only over our own surfaces: the paper keeps taking it, or the
    // pointer coming back to it would go unseen; only the margin lets it through.
    if (ignoresMouseEvents_ && layer_) {
        int width = pixels(frame_.width()), height = pixels(frame_.height());
        cairo_rectangle_int_t paper{margins_.left, margins_.top,
                                    std::max(0, width - margins_.left - margins_.right),
                                    std::max(0, height - margins_.top - margins_.bottom)};
        cairo_region_t* region = cairo_region_create_rectangle(&paper);
        gtk_widget_input_shape_combine_region(window_, region);
        cairo_region_destroy(region);
    } else if (layer_ && !mouseArea_.empty()) {
        // sway picks the surface under the pointer again only when the pointer moves: a full region
        // narrowed after the pointer came to rest in the margin would keep the next click.
        cairo_region_t* region = cairo_region_create();
        for (const Rect& rect : mouseArea_) {
            cairo_rectangle_int_t part{pixels(rect.minX() - frame_.minX()),
                                       pixels(frame_.maxY() - rect.maxY()), pixels(rect.width()),
                                       pixels(rect.height())};
            cairo_region_union_rectangle(region, &part);
        }
        gtk_widget_input_shape_combine_region(window_, region);
        cairo_region_destroy(region);
    } else if (ignoresMouseEvents_) {
        cairo_region_t* nothing = cairo_region_create();
        gtk_widget_input_shape_combine_region(window_, nothing);
        cairo_region_destroy(nothing);
    } else {
        gtk_widget_input_shape_combine_region(window_, nullptr);
    }
}

int LinuxPanel::keyPressed(GtkWidget*, void* event, void* self) {
    auto* panel = static_cast<LinuxPanel*>(self);
    auto key = keyEventFromGdk(static_cast<GdkEventKey*>(event));
    if (!key || !isShortcut(*key)) {
        return FALSE;
    }
    return panel->performKeyEquivalent(*key) ? TRUE : FALSE;
}

int LinuxPanel::draw(GtkWidget*, void* context, void* self) {
    // The margin around the paper stays transparent; the page draws the paper itself.
    auto* cairo = static_cast<cairo_t*>(context);
    cairo_save(cairo);
    if (static_cast<LinuxPanel*>(self)->background_ == PanelBackground::systemGreen) {
        cairo_set_source_rgba(cairo, 52 / 255.0, 199 / 255.0, 89 / 255.0, 1);
    } else {
        cairo_set_source_rgba(cairo, 0, 0, 0, 0);
    }
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cairo);
    cairo_restore(cairo);
    return FALSE;
}

void LinuxPanel::activeChanged(GtkWidget* widget, void*, void* self) {
    auto* panel = static_cast<LinuxPanel*>(self);
    if (gtk_window_is_active(GTK_WINDOW(widget))) {
        if (panel->layer_) {
            WaylandLayer::setKeyboard(panel->window(), WaylandLayer::Keyboard::onDemand);
        }
        panel->application_.didBecomeActive();
    }
}

} // namespace zenmirl::platform::linux_
