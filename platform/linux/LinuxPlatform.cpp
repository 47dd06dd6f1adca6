#include "platform/linux/LinuxPlatform.hpp"

#include "platform/linux/desktop/CairoPngEncoder.hpp"
#include "platform/linux/desktop/LinuxClock.hpp"
#include "platform/linux/desktop/LinuxDefaults.hpp"
#include "platform/linux/desktop/LinuxLoginItem.hpp"
#include "platform/linux/desktop/LinuxMainQueue.hpp"
#include "platform/linux/desktop/LinuxPaths.hpp"
#include "platform/linux/desktop/LinuxSerialQueue.hpp"
#include "platform/linux/desktop/LinuxUpdater.hpp"
#include "platform/linux/gtk/LinuxApplication.hpp"
#include "platform/linux/gtk/LinuxDialogs.hpp"
#include "platform/linux/gtk/LinuxGpuDevice.hpp"
#include "platform/linux/gtk/LinuxPanel.hpp"
#include "platform/linux/gtk/LinuxPointer.hpp"
#include "platform/linux/gtk/LinuxScreens.hpp"
#include "platform/linux/gtk/LinuxStatusItem.hpp"
#include "platform/linux/gtk/LinuxWebView.hpp"
#include "platform/linux/gtk/LinuxWorkspace.hpp"
#include "platform/linux/wayland/WaylandEventTaps.hpp"
#include "platform/linux/wayland/WaylandLayer.hpp"
#include "platform/linux/x11/X11EventTaps.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <iterator>

namespace zenmirl::platform::linux_ {

// Every choice between the kinds of display that GDK can open, made once when it has opened one (GDK's
// backend itself is chosen before that, by backendsFor() in LinuxSession). The first row whose display
// matches serves. The X11-only helpers (X11PanelShapes, X11StandIn, X11Frontmost) ask the display
// themselves and do nothing elsewhere; the GPU views exist only where GTK gives a GL context.
struct LinuxPlatform::Backend {
    const char* display;
    bool (*matches)();
    std::unique_ptr<EventTaps> (*makeEventTaps)();
    PanelSurface panel;
    PointerSource pointer;
    GpuViewKind gpuViews;
    // The desktop's own shortcut through the GlobalShortcuts portal, where the desktop offers it.
    bool desktopShortcut;
};

namespace {

bool waylandWithLayerShell() {
    return WaylandLayer::active();
}

bool x11Display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display);
}

bool anyDisplay() {
    return true;
}

template <class Taps> std::unique_ptr<EventTaps> make() {
    return std::make_unique<Taps>();
}

// clang-format off
constexpr LinuxPlatform::Backend backends[] = {
    // display                     matches                event taps              panel surface              pointer                      GPU views               desktop shortcut
    {"Wayland with layer-shell",   waylandWithLayerShell, make<WaylandEventTaps>, PanelSurface::layerShell, PointerSource::ownSurfaces, GpuViewKind::glArea,    true},
    {"X11 (also Xwayland)",        x11Display,            make<X11EventTaps>,     PanelSurface::toplevel,   PointerSource::seat,        GpuViewKind::glxWindow, true},
    // Only where the user asked for GDK_BACKEND=wayland: the compositor places the panel, and the
    // X11 taps answer that nothing can be listened to.
    {"Wayland without layer-shell", anyDisplay,           make<X11EventTaps>,     PanelSurface::toplevel,   PointerSource::seat,        GpuViewKind::glArea,    true},
};
// clang-format on

const LinuxPlatform::Backend& backendForDisplay() {
    for (const auto& backend : backends)
        if (backend.matches())
            return backend;
    return backends[std::size(backends) - 1];
}

} // namespace

LinuxPlatform::LinuxPlatform(std::vector<std::string> arguments, bool unique)
    : application_(std::make_unique<LinuxApplication>(std::move(arguments), unique)),
      backend_(&backendForDisplay()), mainQueue_(std::make_unique<LinuxMainQueue>()),
      clock_(std::make_unique<LinuxClock>()), screens_(std::make_unique<LinuxScreens>()),
      pointer_(std::make_unique<LinuxPointer>(backend_->pointer)), dialogs_(std::make_unique<LinuxDialogs>()),
      workspace_(std::make_unique<LinuxWorkspace>(*application_, *dialogs_)),
      defaults_(std::make_unique<LinuxDefaults>(LinuxPaths::settingsFolder() / "settings.json",
                                                mirl::posixFileSystem())),
      paths_(std::make_unique<LinuxPathsService>()), eventTaps_(backend_->makeEventTaps()),
      png_(std::make_unique<CairoPngEncoder>()),
      loginItem_(std::make_unique<LinuxLoginItem>(LinuxLoginItem::defaultEntry())) {
    application_->setHooks({[this] { return anyWindowActive(); },
                            [this](StandardAction action) { editAction(action); },
                            [this] { settlePages(); }});
    application_->setAsksForDesktopShortcut(backend_->desktopShortcut);
}

LinuxPlatform::~LinuxPlatform() = default;

Application& LinuxPlatform::application() {
    return *application_;
}

Defaults& LinuxPlatform::defaults() {
    return *defaults_;
}

std::shared_ptr<SerialQueue> LinuxPlatform::makeSerialQueue(const std::string& label, QualityOfService) {
    return std::make_shared<LinuxSerialQueue>(label);
}

std::shared_ptr<Panel> LinuxPlatform::makePanel(const PanelConfiguration& configuration) {
    auto panel = std::make_shared<LinuxPanel>(configuration, backend_->panel, *application_);
    panels_.push_back(panel);
    return panel;
}

std::shared_ptr<WebView> LinuxPlatform::makeWebView(const WebViewConfiguration& configuration) {
    auto view = std::make_shared<LinuxWebView>(configuration, *application_);
    webViews_.push_back(view);
    return view;
}

std::shared_ptr<StatusItem> LinuxPlatform::makeStatusItem() {
    return std::make_shared<LinuxStatusItem>(*application_);
}

std::shared_ptr<GpuDevice> LinuxPlatform::gpuDevice() {
    if (!gpuTried_) {
        gpuTried_ = true;
        gpu_ = LinuxGpuDevice::make(backend_->gpuViews);
    }
    return gpu_;
}

std::shared_ptr<Updater> LinuxPlatform::makeUpdater() {
    return std::make_shared<LinuxUpdater>(*dialogs_);
}

bool LinuxPlatform::anyWindowActive() const {
    for (const auto& weak : panels_) {
        auto panel = weak.lock();
        if (panel && panel->isKeyWindow()) {
            return true;
        }
    }
    return false;
}

// A key typed just before a quit may still be on its way to the page, and the page's message about
// it on its way back. Input already sent to a page is handled before a script sent after it, and a
// page's messages arrive before the script's answer, so once every page has answered an empty script
// the application has heard of every change typed before the quit. The wait ends after three seconds
// so that a hung page cannot hold the quit; on a loaded two-core machine a page that is only busy can
// take over half a second to answer, and its last keys were lost.
void LinuxPlatform::settlePages() {
    application_->synchronizeWindowSystem();
    auto waiting = std::make_shared<int>(0);
    for (const auto& weak : webViews_) {
        if (auto view = weak.lock()) {
            ++*waiting;
            view->evaluateJavaScript("0", [waiting](ScriptResult) { --*waiting; });
        }
    }
    const gint64 deadline = g_get_monotonic_time() + 3 * G_TIME_SPAN_SECOND;
    while (*waiting > 0 && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
}

void LinuxPlatform::editAction(StandardAction action) {
    // The web view of the active panel takes the action; with none active, the first one does.
    std::shared_ptr<LinuxWebView> target;
    for (const auto& weak : webViews_) {
        auto view = weak.lock();
        if (!view) {
            continue;
        }
        GtkWidget* top = gtk_widget_get_toplevel(view->widget());
        if (!target || (GTK_IS_WINDOW(top) && gtk_window_is_active(GTK_WINDOW(top)))) {
            target = view;
        }
    }
    if (target) {
        target->editAction(action);
    }
}

} // namespace zenmirl::platform::linux_
