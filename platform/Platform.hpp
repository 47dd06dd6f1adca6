#pragma once

#include "core/FileSystem.hpp"
#include "platform/Application.hpp"
#include "platform/Clock.hpp"
#include "platform/ContentView.hpp"
#include "platform/Defaults.hpp"
#include "platform/Dialogs.hpp"
#include "platform/EventTap.hpp"
#include "platform/Geometry.hpp"
#include "platform/Gpu.hpp"
#include "platform/Image.hpp"
#include "platform/Keys.hpp"
#include "platform/LoginItem.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Menu.hpp"
#include "platform/Panel.hpp"
#include "platform/Paths.hpp"
#include "platform/Pointer.hpp"
#include "platform/RunningApplication.hpp"
#include "platform/Screens.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/StatusItem.hpp"
#include "platform/Updater.hpp"
#include "platform/WebView.hpp"
#include "platform/Workspace.hpp"

#include <memory>
#include <string>

namespace zenmirl::platform {

// The one object through which the application reaches every platform service. A backend (Linux,
// or the simulated one of the tests) implements it; the services it hands out live as long as it.
// Main thread only, unless a service says otherwise.
class Platform {
public:
    virtual ~Platform() = default;

    virtual Application& application() = 0;
    virtual MainQueue& mainQueue() = 0;
    virtual Clock& clock() = 0;
    virtual Screens& screens() = 0;
    virtual Pointer& pointer() = 0;
    virtual Workspace& workspace() = 0;
    virtual Defaults& defaults() = 0;
    virtual Paths& paths() = 0;
    virtual Dialogs& dialogs() = 0;
    virtual EventTaps& eventTaps() = 0;
    virtual const PngEncoder& pngEncoder() = 0;
    virtual LoginItem& loginItem() = 0;

    // A new serial work queue with that label (see SerialQueue). Never fails.
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label, QualityOfService qos) = 0;

    // A new panel, ordered out.
    virtual std::shared_ptr<Panel> makePanel(const PanelConfiguration& configuration) = 0;

    // A new web view, not yet in a panel and showing nothing.
    virtual std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) = 0;

    // A new status item, hidden.
    virtual std::shared_ptr<StatusItem> makeStatusItem() = 0;

    // The default graphics device; null when there is none.
    virtual std::shared_ptr<GpuDevice> gpuDevice() = 0;

    // A new updater, not started.
    virtual std::shared_ptr<Updater> makeUpdater() = 0;

    // The file system every file of the application goes through (the store, reports, resources).
    // Safe to use from any thread; the application calls it only off the main thread, apart from
    // the launch's look for its own resources.
    virtual std::shared_ptr<mirl::FileSystem> fileSystem() = 0;
};

} // namespace zenmirl::platform
