// What this backend implements of the platform's services, all deterministically on the test's thread:
//
// fully   application (arguments, activation policy, appearance, resources folder, running copies,
//         commands, terminate, log lines), main queue and timers (run by the test, on a manual
//         clock), serial queues (drained by the test, together or one by one), clock, screens,
//         pointer, defaults (in memory, with every write recorded), paths (below a test folder),
//         file system (the real one, or a test's fault-injecting one), event taps (posted by the
//         test, with a permission switch), panels (a window server that tracks focus and order),
//         menus (opened, chosen and closed by the test), dialogs (answered by the test), status
//         items, updater, workspace (records opened, revealed and trashed files; injectable
//         failures), PNG encoding
// partly  web view: a page double that records every script and answers with configured results;
//         it runs no script. GPU: a device double that records draws and off-screen renders (only
//         when the test sets one)
// not at all  none
#pragma once

#include "platform/Platform.hpp"
#include "platform/sim/SimApplication.hpp"
#include "platform/sim/SimClock.hpp"
#include "platform/sim/SimDialogs.hpp"
#include "platform/sim/SimEventTaps.hpp"
#include "platform/sim/SimGpu.hpp"
#include "platform/sim/SimLoginItem.hpp"
#include "platform/sim/SimMainQueue.hpp"
#include "platform/sim/SimPanel.hpp"
#include "platform/sim/SimPngEncoder.hpp"
#include "platform/sim/SimSerialQueue.hpp"
#include "platform/sim/SimServices.hpp"
#include "platform/sim/SimStatusItem.hpp"
#include "platform/sim/SimUpdater.hpp"
#include "platform/sim/SimWebView.hpp"
#include "platform/sim/SimWorkspace.hpp"

#include <vector>

namespace zenmirl::platform::sim {

// The deterministic, headless platform. Nothing happens by itself: the test drains the main queue and
// the serial queues (together with runUntilIdle, or one by one to stage races), moves the clock with
// advance, and acts as the user, the page and the system through the simulated services. Every
// accessor returns the simulated type, so a test reaches the staging and the records directly.
// Everything runs on the test's thread.
class SimPlatform : public Platform {
public:
    // All folders of the simulation lie below `root` (the test's temporary folder).
    explicit SimPlatform(std::filesystem::path root);
    ~SimPlatform() override;

    SimApplication& application() override { return application_; }
    SimMainQueue& mainQueue() override { return mainQueue_; }
    SimClock& clock() override { return clock_; }
    SimScreens& screens() override { return screens_; }
    SimPointer& pointer() override { return pointer_; }
    SimWorkspace& workspace() override { return workspace_; }
    SimDefaults& defaults() override { return defaults_; }
    SimPaths& paths() override { return paths_; }
    SimDialogs& dialogs() override { return dialogs_; }
    SimEventTaps& eventTaps() override { return eventTaps_; }
    const SimPngEncoder& pngEncoder() override { return pngEncoder_; }
    SimLoginItem& loginItem() override { return loginItem_; }
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label, QualityOfService qos) override;
    std::shared_ptr<Panel> makePanel(const PanelConfiguration& configuration) override;
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override;
    std::shared_ptr<StatusItem> makeStatusItem() override;
    std::shared_ptr<GpuDevice> gpuDevice() override { return gpu; }
    std::shared_ptr<Updater> makeUpdater() override;
    std::shared_ptr<mirl::FileSystem> fileSystem() override { return files; }

    // Runs the main queue's due tasks and every serial queue until nothing is left to run now (a hop
    // main -> storage -> main completes). Returns how many tasks ran.
    std::size_t runUntilIdle();
    // Moves the clock forward, running what falls due in order; serial queues are left alone.
    std::size_t advance(double seconds) { return mainQueue_.advance(seconds); }

    // The queue made with that label; throws std::out_of_range when there is none.
    SimSerialQueue& serialQueue(const std::string& label) const;
    const std::vector<std::shared_ptr<SimSerialQueue>>& serialQueues() const { return queues_; }
    const std::vector<std::shared_ptr<SimPanel>>& panels() const { return panels_; }
    const std::vector<std::shared_ptr<SimWebView>>& webViews() const { return webViews_; }
    const std::vector<std::shared_ptr<SimStatusItem>>& statusItems() const { return statusItems_; }
    const std::vector<std::shared_ptr<SimUpdater>>& updaters() const { return updaters_; }
    // The panel that has keyboard focus; null when none has.
    SimPanel* keyPanel() const { return windowServer_.keyPanel; }

    // The graphics device; null (no renderer) unless the test sets one.
    std::shared_ptr<SimGpuDevice> gpu;
    // The real file system unless the test puts one that injects faults in its place before launch.
    std::shared_ptr<mirl::FileSystem> files = mirl::posixFileSystem();

private:
    SimClock clock_;
    SimMainQueue mainQueue_{clock_};
    SimWorkspace workspace_;
    SimApplication application_{workspace_};
    SimScreens screens_;
    SimPointer pointer_;
    SimDefaults defaults_;
    SimPaths paths_;
    SimDialogs dialogs_;
    SimEventTaps eventTaps_;
    SimPngEncoder pngEncoder_;
    SimLoginItem loginItem_;
    SimWindowServer windowServer_{screens_};
    std::vector<std::shared_ptr<SimSerialQueue>> queues_;
    std::vector<std::shared_ptr<SimPanel>> panels_;
    std::vector<std::shared_ptr<SimWebView>> webViews_;
    std::vector<std::shared_ptr<SimStatusItem>> statusItems_;
    std::vector<std::shared_ptr<SimUpdater>> updaters_;
};

} // namespace zenmirl::platform::sim
