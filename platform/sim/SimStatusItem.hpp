/*
 * Keeps the latest image, tooltip, menu and visibility given to a status item in public fields,
 * where a test can read them back.
 */
#pragma once

#include "platform/StatusItem.hpp"

namespace zenmirl::platform::sim {

// A status item that records what it was given.
class SimStatusItem : public StatusItem {
public:
    void setImage(const std::optional<std::filesystem::path>& png, Size size, bool isTemplate) override {
        // An empty optional replaces the earlier image, while size and template flag are still
        // updated.
        image = png;
        imageSize = size;
        templateImage = isTemplate;
    }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setMenu(std::shared_ptr<Menu> m) override { menu = std::move(m); }
    bool isVisible() const override { return visible; }
    void setVisible(bool v) override { visible = v; }

    std::optional<std::filesystem::path> image;
    Size imageSize;
    bool templateImage = false;
    std::string toolTip;
    std::shared_ptr<Menu> menu;
    // The item starts hidden until setVisible or a test changes this.
    bool visible = false;
};

} // namespace zenmirl::platform::sim
