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

#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

// Chosen once at start-up: the backend GDK opened decides how global input is seen.
std::unique_ptr<EventTaps> makeEventTaps() {
    if (WaylandLayer::active())
        return std::make_unique<WaylandEventTaps>();
    return std::make_unique<X11EventTaps>();
}

} // namespace

LinuxPlatform::LinuxPlatform(std::vector<std::string> arguments, bool unique)
    : application_(std::make_unique<LinuxApplication>(std::move(arguments), unique)),
      mainQueue_(std::make_unique<LinuxMainQueue>()), clock_(std::make_unique<LinuxClock>()),
      screens_(std::make_unique<LinuxScreens>()), pointer_(std::make_unique<LinuxPointer>()),
      dialogs_(std::make_unique<LinuxDialogs>()),
      workspace_(std::make_unique<LinuxWorkspace>(*application_, *dialogs_)),
      defaults_(std::make_unique<LinuxDefaults>(LinuxPaths::settingsFolder() / "settings.json",
                                                mirl::posixFileSystem())),
      paths_(std::make_unique<LinuxPathsService>()), eventTaps_(makeEventTaps()),
      png_(std::make_unique<CairoPngEncoder>()),
      loginItem_(std::make_unique<LinuxLoginItem>(LinuxLoginItem::defaultEntry())) {
    application_->setHooks({[this] { return anyWindowActive(); },
                            [this](StandardAction action) { editAction(action); },
                            [this] { settlePages(); }});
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
    auto panel = std::make_shared<LinuxPanel>(configuration, *application_);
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
        gpu_ = LinuxGpuDevice::make();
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
