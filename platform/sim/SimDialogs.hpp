#pragma once

#include "platform/Dialogs.hpp"

#include <deque>

namespace zenmirl::platform::sim {

// Alerts and folder choosers wait, in the order they were opened, until the test answers them.
class SimDialogs : public Dialogs {
public:
    struct Alert {
        AlertConfiguration configuration;
        std::shared_ptr<Panel> parent;
        std::function<void(std::optional<std::size_t>)> completion;
    };
    struct Chooser {
        FolderChooserConfiguration configuration;
        std::shared_ptr<Panel> parent;
        std::function<void(std::optional<std::filesystem::path>)> completion;
    };

    void runAlert(const AlertConfiguration& alert, std::shared_ptr<Panel> parent,
                  std::function<void(std::optional<std::size_t> button)> completion) override;
    void chooseFolder(const FolderChooserConfiguration& chooser, std::shared_ptr<Panel> parent,
                      std::function<void(std::optional<std::filesystem::path> folder)> completion) override;

    // The oldest open alert or chooser; null when none is open.
    const Alert* openAlert() const { return alerts_.empty() ? nullptr : &alerts_.front(); }
    const Chooser* openChooser() const { return choosers_.empty() ? nullptr : &choosers_.front(); }

    // Closes the oldest open alert with that button (absent: closed without a button) and runs its
    // completion. False when no alert is open.
    bool answerAlert(std::optional<std::size_t> button);
    // Closes the oldest open chooser with that folder (absent: cancelled). False when none is open.
    bool answerChooser(std::optional<std::filesystem::path> folder);

    int alertsShown = 0;
    int choosersShown = 0;

private:
    std::deque<Alert> alerts_;
    std::deque<Chooser> choosers_;
};

} // namespace zenmirl::platform::sim
