// The XInput 2 event tap against a real X server, with input injected through XTEST.
#include "platform/Keys.hpp"
#include "platform/linux/x11/XiEventTap.hpp"
#include "tests/e2e/DesktopSession.hpp"

#include <chrono>
#include <glib.h>
#include <gtest/gtest.h>
#include <vector>

namespace zenmirl::e2e {
namespace {

namespace EventType = platform::EventType;
namespace ModifierFlag = platform::ModifierFlag;
using platform::linux_::XiEvent;
using platform::linux_::XiEventTap;

class EventTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Entering the session comes first so that the tap starts with this session's DISPLAY in
        // the process environment.
        session_.enter();
        ASSERT_TRUE(tap_.start());
    }

    // Injects the steps, then runs the main loop until `count` events arrived or two seconds passed,
    // and a little longer to catch events that should not come.
    std::vector<XiEvent> deliver(const std::vector<std::string>& steps, std::size_t count) {
        // Each call starts from an empty list, so setup steps delivered earlier do not count in
        // the next result.
        events_.clear();
        session_.inject(steps);
        pump([&] { return events_.size() >= count; }, 2.0);
        pump([] { return false; }, 0.15);
        return events_;
    }

    // Iterates without blocking and sleeps 2 ms when nothing was ready, so the deadline is still
    // noticed on a silent loop. A condition that stays false makes it a plain wait that keeps
    // serving events.
    static void pump(const std::function<bool()>& done, double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(2000);
    }

    static std::vector<std::uint32_t> types(const std::vector<XiEvent>& events) {
        std::vector<std::uint32_t> result;
        for (const auto& e : events)
            result.push_back(e.type);
        return result;
    }

    DesktopSession session_;
    std::vector<XiEvent> events_;
    // A primary monitor 100 pixels right of the root window's corner and 600 high, at scale 1: the
    // root's top edge is y 600 in the application's points (y upward), and root x 640 is x 540.
    XiEventTap tap_{"", [this](const XiEvent& e) { events_.push_back(e); },
                    [] {
                        return platform::linux_::RootFrame{100, 600, 1};
                    }};
};

TEST_F(EventTapTest, RawMotionAtThePinnedTopEdgeKeepsItsUpwardDelta) {
    deliver({"moveto", "640", "0"}, 1);
    auto events = deliver({"move", "0", "-4", "move", "0", "-4", "move", "0", "-4"}, 3);
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events) {
        EXPECT_EQ(e.type, EventType::mouseMoved);
        EXPECT_DOUBLE_EQ(e.deltaY, -4);
        EXPECT_DOUBLE_EQ(e.y, 600) << "the pointer stays pinned at the edge";
        EXPECT_DOUBLE_EQ(e.x, 540);
    }
}

TEST_F(EventTapTest, ModifierTapsBecomeFlagsChangesAndRepeatedReleasesAreDropped) {
    // A second release of a key that is up, as xdotool sends for modifiers, must not count.
    auto events = deliver({"keydown", "Control_L", "keyup", "Control_L", "keyup", "Control_L"}, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EventType::flagsChanged);
    EXPECT_EQ(events[0].keyCode, 59);
    // The flags show the state after the change: the press already carries control, and the
    // release carries 0.
    EXPECT_EQ(events[0].flags, ModifierFlag::control);
    EXPECT_EQ(events[1].keyCode, 59);
    EXPECT_EQ(events[1].flags, 0u);
}

TEST_F(EventTapTest, EachModifierKeyHasItsCodeAndFlag) {
    struct Case {
        const char* keysym;
        std::uint16_t keyCode;
        std::uint64_t flag;
    };
    // The left and right keys of a pair share a flag and differ in code, so a mix-up of sides
    // shows in keyCode alone. ISO_Level3_Shift counts as an option key.
    const Case cases[] = {
        {"Control_L", 59, ModifierFlag::control}, {"Control_R", 62, ModifierFlag::control},
        {"Alt_L", 58, ModifierFlag::option},      {"Super_L", 55, ModifierFlag::command},
        {"Super_R", 54, ModifierFlag::command},   {"Shift_L", 56, ModifierFlag::shift},
        {"Shift_R", 60, ModifierFlag::shift},     {"ISO_Level3_Shift", 61, ModifierFlag::option},
    };
    for (const Case& c : cases) {
        // A tap is a press and a release, hence two events.
        auto events = deliver({"tap", c.keysym}, 2);
        ASSERT_EQ(events.size(), 2u) << c.keysym;
        EXPECT_EQ(events[0].keyCode, c.keyCode) << c.keysym;
        EXPECT_EQ(events[0].flags, c.flag) << c.keysym;
        EXPECT_EQ(events[1].flags, 0u) << c.keysym;
    }
}

TEST_F(EventTapTest, HeldModifiersShowInTheFlagsOfOtherKeys) {
    // By index: 0 Shift down, 1 Control down, 2 Control up, 3 A down, 4 A up, 5 Shift up. Shift is
    // therefore held from 0 to 4, and Control joins it at 1 alone.
    auto events = deliver({"keydown", "Shift_L", "tap", "Control_L", "tap", "a", "keyup", "Shift_L"}, 6);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[1].keyCode, 59);
    EXPECT_EQ(events[1].flags, ModifierFlag::shift | ModifierFlag::control);
    EXPECT_EQ(events[3].type, EventType::keyDown);
    EXPECT_EQ(events[3].keyCode, 0) << "the A key";
    EXPECT_EQ(events[3].flags, ModifierFlag::shift);
    EXPECT_EQ(events[4].type, EventType::keyUp);
    EXPECT_EQ(events[5].flags, 0u);
}

TEST_F(EventTapTest, ButtonsGiveDownDraggedAndUpPerButtonAndTheWheelGivesNothing) {
    // Buttons 1, 3 and 2 each give three events, nine in all. The clicks of wheel buttons 4 and 5
    // come last, where the extra wait in deliver() would catch any event they caused.
    auto events =
        deliver({"down", "1",    "move", "3",    "0", "up", "1",  "down", "3",     "move", "1",     "1", "up",
                 "3",    "down", "2",    "move", "1", "1",  "up", "2",    "click", "4",    "click", "5"},
                9);
    std::vector<std::uint32_t> expected = {
        EventType::leftMouseDown,  EventType::leftMouseDragged,  EventType::leftMouseUp,
        EventType::rightMouseDown, EventType::rightMouseDragged, EventType::rightMouseUp,
        EventType::otherMouseDown, EventType::otherMouseDragged, EventType::otherMouseUp,
    };
    EXPECT_EQ(types(events), expected);
    // Every button that went down came up again, so no bit may remain.
    EXPECT_EQ(tap_.pressedButtons(), 0u);
}

TEST_F(EventTapTest, AKeyboardMappingChangeApplies) {
    // at(0) throws when nothing arrived, where plain indexing would read past the end.
    ASSERT_EQ(deliver({"tap", "37"}, 2).at(0).keyCode, 59) << "keycode 37 is Control_L on this server";
    session_.output({"xmodmap", "-display", session_.display(), "-e", "keycode 37 = Alt_L"});
    // The mapping notice is no tap event to count, so the loop runs for a fixed time to let it be
    // handled before the key is tapped again.
    pump([] { return false; }, 0.3);
    auto events = deliver({"tap", "37"}, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].keyCode, 58);
    EXPECT_EQ(events[0].flags, ModifierFlag::option);
}

TEST_F(EventTapTest, AKeyHeldBeforeTheTapStartedIsNotReleasedTwice) {
    // The key goes down while the tap is stopped, so the tap sees no press for it, just the later
    // release.
    tap_.stop();
    session_.inject({"keydown", "Control_L"});
    ASSERT_TRUE(tap_.start());
    // Three key changes are injected and two are expected: the first release is dropped, then the
    // tap gives a press and a release.
    auto events = deliver({"keyup", "Control_L", "tap", "Control_L"}, 2);
    ASSERT_EQ(events.size(), 2u) << "the release of the key held at the start is dropped";
    EXPECT_EQ(events[0].flags, ModifierFlag::control);
    EXPECT_EQ(events[1].flags, 0u);
}

TEST_F(EventTapTest, ADisabledTapDeliversNothingUntilEnabledAgain) {
    tap_.setEnabled(false);
    EXPECT_FALSE(tap_.enabled());
    // Asking for one event makes deliver() wait its full two seconds before the list is accepted
    // as empty.
    EXPECT_TRUE(deliver({"tap", "Control_L", "move", "5", "5"}, 1).empty());
    tap_.setEnabled(true);
    EXPECT_EQ(deliver({"tap", "Control_L"}, 2).size(), 2u);
}

// Needs no session: both the availability query and start() must report an unreachable server by
// returning false.
TEST(EventTapAvailability, AServerThatCannotBeReachedServesNoTap) {
    EXPECT_FALSE(XiEventTap::available(":9999"));
    XiEventTap tap(
        ":9999", [](const XiEvent&) {}, nullptr);
    EXPECT_FALSE(tap.start());
    EXPECT_FALSE(tap.running());
}

} // namespace
} // namespace zenmirl::e2e
