/*
 * Sets up the simulated platform and hands out its queues, panels, web views, status items and
 * updaters. Each make function stores a shared reference in a list before returning the object, so
 * a test can find it afterwards and it lives at least as long as the platform. The list of serial
 * queues also drives runUntilIdle and the lookup by label.
 */
#include "platform/sim/SimPlatform.hpp"

#include <stdexcept>

namespace zenmirl::platform::sim {

SimPlatform::SimPlatform(std::filesystem::path root) : paths_(std::move(root)) {
    screens_.list.push_back(SimScreens::make(Rect(0, 0, 1920, 1080), 1, "Sim Display"));
    workspace_.launchOther(100, "local.other");
}

SimPlatform::~SimPlatform() = default;

std::shared_ptr<SerialQueue> SimPlatform::makeSerialQueue(const std::string& label, QualityOfService qos) {
    auto queue = std::make_shared<SimSerialQueue>(label, qos);
    queues_.push_back(queue);
    return queue;
}

std::shared_ptr<Panel> SimPlatform::makePanel(const PanelConfiguration& configuration) {
    auto panel = std::make_shared<SimPanel>(windowServer_, configuration);
    panels_.push_back(panel);
    return panel;
}

std::shared_ptr<WebView> SimPlatform::makeWebView(const WebViewConfiguration& configuration) {
    auto view = std::make_shared<SimWebView>(mainQueue_, configuration);
    webViews_.push_back(view);
    return view;
}

std::shared_ptr<StatusItem> SimPlatform::makeStatusItem() {
    auto item = std::make_shared<SimStatusItem>();
    statusItems_.push_back(item);
    return item;
}

std::shared_ptr<Updater> SimPlatform::makeUpdater() {
    auto updater = std::make_shared<SimUpdater>();
    updaters_.push_back(updater);
    return updater;
}

std::size_t SimPlatform::runUntilIdle() {
    std::size_t total = 0;
    for (;;) {
        // Tasks may hop between queues, so rounds repeat until one runs nothing. A main task that
        // posts to storage, which posts back to main, gives rounds of 2, 1 and 0, total 3.
        std::size_t ran = mainQueue_.drain();
        for (const auto& queue : queues_)
            ran += queue->drain();
        if (ran == 0)
            return total;
        total += ran;
    }
}

SimSerialQueue& SimPlatform::serialQueue(const std::string& label) const {
    // When two queues share a label, the one made first is returned.
    for (const auto& queue : queues_)
        if (queue->label() == label)
            return *queue;
    throw std::out_of_range("no serial queue labelled " + label);
}

} // namespace zenmirl::platform::sim
