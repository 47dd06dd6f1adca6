#pragma once

#include "platform/Screens.hpp"

namespace zenmirl::platform::linux_ {

// The displays as GDK's monitors, the primary one first. The display number is a stable hash of the
// monitor's connector and model, so remembered positions survive a restart (the index of a monitor
// does not).
class LinuxScreens final : public Screens {
public:
    LinuxScreens();
    ~LinuxScreens() override;

    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

private:
    static void changed(void* screen, void* self);

    std::function<void()> handler_;
};

} // namespace zenmirl::platform::linux_
