#pragma once

#include "platform/ContentView.hpp"
#include "platform/Geometry.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace zenmirl::platform {
class Panel;
}

namespace zenmirl {

// The three standard window buttons of the panel (close, minimise, zoom), shown only while the pointer
// is near the top of the paper. The buttons live in the panel's window-controls group; this object
// places them, keeps them visible or invisible together, and reports presses by index. Main thread
// only.
class WindowControls {
public:
    // Index of each button, as `action` receives it.
    static constexpr int closeIndex = 0;
    static constexpr int miniaturizeIndex = 1;
    static constexpr int zoomIndex = 2;

    static constexpr platform::Size size{82, 28};

    // Places the group at `frame` (view coordinates) and sets up the standard buttons the panel
    // supplies, in index order, each enabled, vertically centred and fully transparent. A kind the
    // panel does not supply is skipped. Throws nothing.
    WindowControls(std::shared_ptr<platform::Panel> panel, const platform::Rect& frame);
    ~WindowControls();

    WindowControls(const WindowControls&) = delete;
    WindowControls& operator=(const WindowControls&) = delete;

    // Receives the index of a pressed button.
    std::function<void(int index)> action;

    const std::vector<std::shared_ptr<platform::WindowButton>>& buttons() const { return buttons_; }
    bool hovering() const { return hovering_; }

    // Shows (alpha 1) or hides (alpha 0) every button and redraws them.
    void setHovered(bool hovered);

    // A button was pressed: hands its index to `action`, if set.
    void pressed(int tag);

    // Moves the group (view coordinates); its size stays 82 x 28.
    void setOrigin(platform::Point origin);

private:
    std::shared_ptr<platform::Panel> panel_;
    std::vector<std::shared_ptr<platform::WindowButton>> buttons_;
    bool hovering_ = false;
};

} // namespace zenmirl
