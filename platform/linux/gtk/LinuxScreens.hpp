#pragma once

#include "platform/Screens.hpp"

#include <cstdint>
#include <functional>
#include <string>

// The displays as GDK's monitors, in the application's coordinates (LinuxCoordinates): the primary
// monitor first (the first one when none is marked primary), then the others in GDK's order.
//
// A display number must name the same monitor across restarts, since remembered positions are kept
// under it; GDK's monitor index does not. It is a hash of the monitor's EDID identity (maker,
// product and serial number, whichever connector it is plugged into), else of its connector name;
// two attached monitors with the same identity are told apart by adding the connector to the later.
namespace zenmirl::platform::linux_ {

class LinuxScreens final : public Screens {
public:
    // Any number may exist at once (the panel makes short-lived ones); each hears of changes.
    LinuxScreens();
    ~LinuxScreens() override;
    LinuxScreens(const LinuxScreens&) = delete;
    LinuxScreens& operator=(const LinuxScreens&) = delete;

    std::vector<Screen> screens() const override;
    // The monitor under the pointer, else the primary: GDK knows no focused monitor, and the pointer
    // is where the user works.
    std::optional<Screen> mainScreen() const override;
    // Called once per burst of changes (monitors added, removed, moved or resized), from an idle
    // callback after GDK has settled.
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

private:
    static void changed(void* self);

    std::function<void()> handler_;
    unsigned pending_ = 0;
};

// A display number for a monitor identity: the 32-bit FNV-1a hash of its bytes, never 0.
std::uint32_t displayNumberFor(const std::string& identity);

} // namespace zenmirl::platform::linux_
