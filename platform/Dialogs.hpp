#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zenmirl::platform {

class Panel;

struct AlertConfiguration {
    std::string message;
    std::string informativeText;
    // Button titles in order; the first is the default (Return chooses it).
    std::vector<std::string> buttons;
};

struct FolderChooserConfiguration {
    std::string message;
    // The title of the confirming button.
    std::string prompt;
    bool canCreateDirectories = true;
};

// Alerts and the folder chooser, shown attached to a panel (above it, never under it) without a
// nested event loop: the call returns at once and the completion runs later on the main thread,
// exactly once. Main thread only.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows an alert for `parent` (free-standing when null). The completion gets the index of the
    // chosen button, or absent when the alert was closed without one.
    virtual void runAlert(const AlertConfiguration& alert, std::shared_ptr<Panel> parent,
                          std::function<void(std::optional<std::size_t> button)> completion) = 0;

    // Lets the user choose one folder (files cannot be chosen). The completion gets the folder, or
    // absent when the user cancelled.
    virtual void
    chooseFolder(const FolderChooserConfiguration& chooser, std::shared_ptr<Panel> parent,
                 std::function<void(std::optional<std::filesystem::path> folder)> completion) = 0;
};

} // namespace zenmirl::platform
