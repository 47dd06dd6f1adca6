#pragma once

#include "platform/LoginItem.hpp"

#include <filesystem>

namespace zenmirl::platform::linux_ {

// The login item as an XDG autostart entry, normally $XDG_CONFIG_HOME/autostart/zenmirl.desktop,
// whose Exec is "zenmirl --background". An entry the session settings switched off (Hidden=true, or
// GNOME's X-GNOME-Autostart-enabled=false) counts as none, and switching the setting on writes it
// anew.
class LinuxLoginItem final : public LoginItem {
public:
    explicit LinuxLoginItem(std::filesystem::path entry);

    bool enabled() const override;
    void setEnabled(bool enabled) override;

    // Where the entry lives.
    static std::filesystem::path defaultEntry();

private:
    std::filesystem::path entry_;
};

} // namespace zenmirl::platform::linux_
