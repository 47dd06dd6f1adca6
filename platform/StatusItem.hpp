#pragma once

#include "platform/Geometry.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zenmirl::platform {

class Menu;

// An icon in the desktop's status area (menu bar, tray) with a menu. Made hidden. Main thread only.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // The icon: a PNG file drawn at `size` points; a template image is tinted by the system. Absent
    // removes the image.
    virtual void setImage(const std::optional<std::filesystem::path>& png, Size size, bool isTemplate) = 0;

    virtual void setToolTip(const std::string& text) = 0;

    // The menu shown when the icon is clicked.
    virtual void setMenu(std::shared_ptr<Menu> menu) = 0;

    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
};

} // namespace zenmirl::platform
