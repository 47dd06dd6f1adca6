#pragma once

#include "platform/Dialogs.hpp"

namespace zenmirl::platform::linux_ {

// A GtkMessageDialog for alerts and a GtkFileChooserNative for folders, transient for the panel
// (so that they stay above the DOCK panel) and shown without a nested main loop.
class LinuxDialogs final : public Dialogs {
public:
    void runAlert(const AlertConfiguration& alert, std::shared_ptr<Panel> parent,
                  std::function<void(std::optional<std::size_t> button)> completion) override;
    void chooseFolder(const FolderChooserConfiguration& chooser, std::shared_ptr<Panel> parent,
                      std::function<void(std::optional<std::filesystem::path> folder)> completion) override;
};

} // namespace zenmirl::platform::linux_
