/*
 * Turns modal questions into two independent first-in, first-out queues. Opening a dialog stores
 * its configuration, parent and completion and returns at once; the matching answer call later
 * takes the front entry and runs its completion synchronously. A waiting entry keeps its parent
 * panel alive through the shared pointer.
 */
#include "platform/sim/SimDialogs.hpp"

namespace zenmirl::platform::sim {

void SimDialogs::runAlert(const AlertConfiguration& alert, std::shared_ptr<Panel> parent,
                          std::function<void(std::optional<std::size_t>)> completion) {
    ++alertsShown;
    alerts_.push_back({alert, std::move(parent), std::move(completion)});
}

void SimDialogs::chooseFolder(const FolderChooserConfiguration& chooser, std::shared_ptr<Panel> parent,
                              std::function<void(std::optional<std::filesystem::path>)> completion) {
    ++choosersShown;
    choosers_.push_back({chooser, std::move(parent), std::move(completion)});
}

bool SimDialogs::answerAlert(std::optional<std::size_t> button) {
    if (alerts_.empty())
        return false;
    // The entry leaves the queue before its completion runs, so a completion may open another
    // alert or answer the next one without disturbing this one.
    auto alert = std::move(alerts_.front());
    alerts_.pop_front();
    if (alert.completion)
        alert.completion(button);
    return true;
}

bool SimDialogs::answerChooser(std::optional<std::filesystem::path> folder) {
    if (choosers_.empty())
        return false;
    auto chooser = std::move(choosers_.front());
    choosers_.pop_front();
    // An empty completion is allowed: the chooser still closes and counts as answered.
    if (chooser.completion)
        chooser.completion(std::move(folder));
    return true;
}

} // namespace zenmirl::platform::sim
