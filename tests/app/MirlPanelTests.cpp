#include "Zenmirl/panel/MirlPanel.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace zenmirl {
namespace {

namespace Flag = platform::ModifierFlag;
using platform::KeyEvent;

TEST(MirlPanel, KeyEquivalentsNeedCommandWithoutControlOrOption) {
    platform::sim::SimPlatform sim{std::filesystem::temp_directory_path() / "zenmirl-mirl-panel"};
    auto window = sim.makePanel({});
    MirlPanel panel(window);
    std::vector<std::uint16_t> commands;
    panel.command = [&](std::uint16_t keyCode) {
        commands.push_back(keyCode);
        return keyCode != 99;
    };
    struct Case {
        const char* name;
        std::uint64_t flags;
        std::uint16_t keyCode;
        bool taken;
        bool reachesCommand;
    };
    const Case cases[] = {
        {"Command", Flag::command, 13, true, true},
        {"Command with Shift", Flag::command | Flag::shift, 13, true, true},
        {"Command with Caps Lock", Flag::command | Flag::capsLock, 13, true, true},
        {"Command with Option", Flag::command | Flag::option, 13, false, false},
        {"Command with Control", Flag::command | Flag::control, 13, false, false},
        {"no Command", Flag::shift, 13, false, false},
        {"a key the command declines", Flag::command, 99, false, true},
    };
    for (const Case& c : cases) {
        commands.clear();
        KeyEvent event;
        event.modifierFlags = c.flags;
        event.keyCode = c.keyCode;
        // Through the platform panel, the way a typed key arrives.
        EXPECT_EQ(window->performKeyEquivalent(event), c.taken) << c.name;
        EXPECT_EQ(!commands.empty(), c.reachesCommand) << c.name;
    }
}

TEST(MirlPanel, WithoutCommandHandlerNothingIsTaken) {
    platform::sim::SimPlatform sim{std::filesystem::temp_directory_path() / "zenmirl-mirl-panel"};
    auto window = sim.makePanel({});
    {
        MirlPanel panel(window);
        KeyEvent event;
        event.modifierFlags = Flag::command;
        event.keyCode = 13;
        EXPECT_FALSE(window->performKeyEquivalent(event));
    }
    // The platform panel outlives the wrapper; its handler is gone with it.
    KeyEvent event;
    event.modifierFlags = Flag::command;
    EXPECT_FALSE(window->performKeyEquivalent(event));
}

} // namespace
} // namespace zenmirl
