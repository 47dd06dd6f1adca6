/*
 * Posts tap events at chosen times and checks which of them the monitor passes on as pointer moves
 * and which pairs of modifier presses it reports as a double tap. The fixture's callbacks collect
 * the results in moves and doubleTaps. Events travel through the simulated tap, so start() has to
 * succeed before tap() or send() has an effect; one test skips this by calling receive() directly.
 * A double tap arrives through the main queue, so its count is read after a drain.
 */
#include "Zenmirl/summon/InputMonitor.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace zenmirl {
namespace {

namespace Type = platform::EventType;
namespace Flag = platform::ModifierFlag;
namespace Key = platform::KeyCode;
using platform::TapEvent;
using platform::sim::SimPlatform;

TapEvent event(std::uint32_t type, std::uint16_t keyCode = 0, std::uint64_t flags = 0) {
    TapEvent e;
    e.type = type;
    e.keyCode = keyCode;
    e.flags = flags;
    return e;
}

class InputMonitorTest : public ::testing::Test {
protected:
    // The callbacks write to this fixture and are set on whatever monitor currently points to. A
    // test that swaps the monitor has to call this again, or the new one reports to nobody.
    void SetUp() override {
        monitor->onMove = [this](const TapEvent& e) { moves.push_back(e.type); };
        monitor->onDoubleModifier = [this] { ++doubleTaps; };
    }

    // A press and release of a modifier key 0.1 s apart, starting at `at` seconds from the test's start.
    void tap(double at, std::uint16_t keyCode, std::uint64_t flag, std::uint64_t held = 0) {
        // Flags give the state after the change: the press carries the key's flag plus what is
        // held, the release just what is held. Control with Shift down therefore sends Control and
        // Shift, then Shift alone.
        send(at, event(Type::flagsChanged, keyCode, flag | held));
        send(at + 0.1, event(Type::flagsChanged, keyCode, held));
    }

    void send(double at, const TapEvent& e) {
        // The clock is moved before posting because the event is given no time of its own here;
        // the monitor works with this clock. Times are offsets from start, so callers pass them in
        // rising order.
        sim.clock().set(start + at);
        sim.eventTaps().post(e);
    }

    // Drains the main queue and tells whether a double tap was reported.
    bool fired() {
        // The count is never cleared here, so a true result means a double tap at some point since
        // the count was last zero.
        sim.mainQueue().drain();
        return doubleTaps > 0;
    }

    // Members are built in this order and destroyed in reverse: the monitor is constructed from
    // parts of sim and must be gone before it.
    SimPlatform sim{std::filesystem::temp_directory_path() / "zenmirl-input-monitor"};
    std::shared_ptr<InputMonitor> monitor =
        std::make_shared<InputMonitor>(sim.eventTaps(), sim.clock(), sim.pointer(), sim.mainQueue());
    const double start = sim.clock().uptime();
    std::vector<std::uint32_t> moves;
    int doubleTaps = 0;
};

// Each event type is one bit in the mask, so type 10 adds 1 << 10, or 1024. The cast comes before
// the shift so that it is done in 64 bits.
TEST_F(InputMonitorTest, MaskHoldsTheThirteenPointerAndKeyTypes) {
    std::uint64_t expected = 0;
    for (unsigned type : {1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 25, 26, 27})
        expected |= std::uint64_t{1} << type;
    EXPECT_EQ(InputMonitor::eventMask(), expected);
}

TEST_F(InputMonitorTest, StartNeedsThePermissionAndKeepsAnEnabledTap) {
    sim.eventTaps().permission = false;
    EXPECT_FALSE(monitor->start());
    EXPECT_FALSE(monitor->tap());

    sim.eventTaps().permission = true;
    ASSERT_TRUE(monitor->start());
    auto first = monitor->tap();
    // A second start succeeds without making another tap: the pointer is the same and the list
    // still has one entry. A duplicate would deliver each event twice.
    EXPECT_TRUE(monitor->start());
    EXPECT_EQ(monitor->tap(), first);
    EXPECT_EQ(sim.eventTaps().taps().size(), 1u);

    monitor->stop();
    EXPECT_FALSE(monitor->tap());
    // The stopped tap stays in the simulated list, which lets the test see that it was invalidated
    // and not merely dropped by the monitor.
    EXPECT_FALSE(sim.eventTaps().taps().front()->isValid());
}

TEST_F(InputMonitorTest, DoubleTapRulesThroughTheTap) {
    // Describes two taps and what surrounds them. held is added to the flags of both taps, buttons
    // is the pointer's state throughout, and between is sent after the first release, or not at
    // all when empty.
    struct Case {
        const char* name;
        std::uint16_t firstKey;
        std::uint16_t secondKey;
        std::uint64_t flag;
        std::uint64_t held;
        unsigned buttons;
        std::optional<TapEvent> between;
        bool fires;
    };
    const std::uint64_t control = Flag::control;
    // Left and right Control count as one key, and Caps Lock and the numeric pad flag are ignored,
    // while a held Shift or mouse button blocks the pair. Between the taps, moving the mouse or
    // releasing a button is harmless; a button press, a drag, a key event or another modifier
    // breaks it.
    const Case cases[] = {
        {"plain Control taps", Key::control, Key::control, control, 0, 0, std::nullopt, true},
        {"left then right Control", Key::control, Key::rightControl, control, 0, 0, std::nullopt, true},
        {"Command taps", Key::command, Key::rightCommand, Flag::command, 0, 0, std::nullopt, true},
        {"left Option taps", Key::option, Key::option, Flag::option, 0, 0, std::nullopt, true},
        {"right Option has no group", Key::rightOption, Key::rightOption, Flag::option, 0, 0, std::nullopt,
         false},
        {"Shift held", Key::control, Key::control, control, Flag::shift, 0, std::nullopt, false},
        {"Caps Lock on", Key::control, Key::control, control, Flag::capsLock, 0, std::nullopt, true},
        {"numeric pad flag", Key::control, Key::control, control, Flag::numericPad, 0, std::nullopt, true},
        {"a mouse button held", Key::control, Key::control, control, 0, 1, std::nullopt, false},
        {"mouse moved between", Key::control, Key::control, control, 0, 0, event(Type::mouseMoved), true},
        {"mouse up between", Key::control, Key::control, control, 0, 0, event(Type::leftMouseUp), true},
        {"mouse down between", Key::control, Key::control, control, 0, 0, event(Type::rightMouseDown), false},
        {"mouse dragged between", Key::control, Key::control, control, 0, 0, event(Type::otherMouseDragged),
         false},
        {"key down between", Key::control, Key::control, control, 0, 0, event(Type::keyDown, 0), false},
        {"key up between", Key::control, Key::control, control, 0, 0, event(Type::keyUp, 0), false},
        {"Shift changed between", Key::control, Key::control, control, 0, 0,
         event(Type::flagsChanged, Key::shift, Flag::shift), false},
    };
    for (const Case& c : cases) {
        auto fresh =
            std::make_shared<InputMonitor>(sim.eventTaps(), sim.clock(), sim.pointer(), sim.mainQueue());
        // Every group on, as a user may set them: these cases are about the rules, not the defaults.
        fresh->modifierTap.setEnabledGroups({0, 1, 2});
        // The old monitor is stopped before it is replaced so that it receives none of this case's
        // events, and the fresh one has no half-finished tap left from the case before.
        monitor->stop();
        monitor = fresh;
        SetUp();
        doubleTaps = 0;
        ASSERT_TRUE(monitor->start());
        sim.pointer().buttons = c.buttons;
        // Starts one second after the current time, so the clock never runs backwards between
        // cases. The first case presses at 1 and 1.2 and ends at 1.3, so the next one starts at
        // 2.3.
        double at = sim.clock().uptime() - start + 1;
        tap(at, c.firstKey, c.flag, c.held);
        if (c.between)
            send(at + 0.15, *c.between);
        tap(at + 0.2, c.secondKey, c.flag, c.held);
        EXPECT_EQ(fired(), c.fires) << c.name;
        sim.pointer().buttons = 0;
    }
}

TEST_F(InputMonitorTest, DoubleTapIsReportedAsALaterMainQueueTask) {
    ASSERT_TRUE(monitor->start());
    tap(1, Key::control, Flag::control);
    tap(1.2, Key::control, Flag::control);
    // Still zero after the second release: the handler must not run inside the tap's own callback,
    // but wait until the main queue is drained.
    EXPECT_EQ(doubleTaps, 0);
    sim.mainQueue().drain();
    EXPECT_EQ(doubleTaps, 1);
}

// The same Command taps fire in the rules table with groups 0, 1 and 2 on, so leaving out group 2
// is what silences them.
TEST_F(InputMonitorTest, DisabledGroupsNeverFire) {
    ASSERT_TRUE(monitor->start());
    monitor->modifierTap.setEnabledGroups({0, 1});
    tap(1, Key::command, Flag::command);
    tap(1.2, Key::command, Flag::command);
    EXPECT_FALSE(fired());
}

TEST_F(InputMonitorTest, TapDisabledNoticeReEnablesTheTapAndDropsThePendingTap) {
    ASSERT_TRUE(monitor->start());
    tap(1, Key::control, Flag::control);
    // Comes between two taps that are close enough to form a pair. Events may have been lost while
    // the tap was off, so the tap at 1 is forgotten and the one at 1.2 counts as a first tap,
    // which the tap at 1.4 completes.
    sim.eventTaps().live()->disableBySystem(Type::tapDisabledByTimeout);
    EXPECT_TRUE(monitor->tap()->isEnabled());
    tap(1.2, Key::control, Flag::control);
    EXPECT_FALSE(fired());
    // The re-enabled tap delivers again: a fresh double tap fires.
    tap(1.4, Key::control, Flag::control);
    EXPECT_TRUE(fired());
}

TEST_F(InputMonitorTest, PointerEventsReachTheMoveHandlerButPressesAndKeysDoNot) {
    const std::uint32_t types[] = {Type::mouseMoved,        Type::leftMouseDragged, Type::rightMouseDragged,
                                   Type::otherMouseDragged, Type::leftMouseUp,      Type::rightMouseUp,
                                   Type::otherMouseUp,      Type::leftMouseDown,    Type::rightMouseDown,
                                   Type::otherMouseDown,    Type::keyDown,          Type::keyUp};
    // Calls receive() directly, so no tap or permission is needed. The expected list keeps the
    // order of sending: moves, drags and button releases are passed on, while button presses and
    // key events are not.
    for (std::uint32_t type : types)
        monitor->receive(type, event(type));
    std::vector<std::uint32_t> expected{
        Type::mouseMoved,  Type::leftMouseDragged, Type::rightMouseDragged, Type::otherMouseDragged,
        Type::leftMouseUp, Type::rightMouseUp,     Type::otherMouseUp};
    EXPECT_EQ(moves, expected);
}

TEST_F(InputMonitorTest, NoDoubleTapIsReportedOnceTheMonitorIsGone) {
    ASSERT_TRUE(monitor->start());
    tap(1, Key::control, Flag::control);
    tap(1.2, Key::control, Flag::control);
    // The report is already queued when the monitor is destroyed, so the task must neither keep
    // the monitor alive nor call into it. The drain in fired() then runs the task and the count
    // stays at zero.
    monitor.reset();
    EXPECT_FALSE(fired());
}

} // namespace
} // namespace zenmirl
