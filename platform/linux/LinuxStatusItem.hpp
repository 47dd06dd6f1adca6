#pragma once

#include "platform/StatusItem.hpp"

namespace zenmirl::platform::linux_ {

// The status item's state without a tray icon yet: it is remembered but shows nothing, so the
// application behaves as on a desktop without a status area.
class LinuxStatusItem final : public StatusItem {
public:
    void setImage(const std::optional<std::filesystem::path>& png, Size, bool) override { image_ = png; }
    void setToolTip(const std::string& text) override { toolTip_ = text; }
    void setMenu(std::shared_ptr<Menu> menu) override { menu_ = std::move(menu); }
    bool isVisible() const override { return visible_; }
    void setVisible(bool visible) override { visible_ = visible; }

private:
    std::optional<std::filesystem::path> image_;
    std::string toolTip_;
    std::shared_ptr<Menu> menu_;
    bool visible_ = false;
};

} // namespace zenmirl::platform::linux_
