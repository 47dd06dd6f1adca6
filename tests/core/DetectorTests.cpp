/*
 * Replays scripted input with made-up timestamps through two stateful detectors and states at
 * which event each one fires. EdgePush gets the strip under the pointer, an upward delta, a time
 * and the button state; DoubleModifierTap gets a key code, down or up, and a time. A table row is
 * one whole run on a fresh detector, so an event's expected answer depends on the events before it
 * in that row. The times come from the tables rather than a clock, which lets them sit right on
 * the limits. PanelPresence keeps no state and is tried with its full set of inputs.
 */
#include "core/DoubleModifierTap.hpp"
#include "core/EdgePush.hpp"
#include "core/PanelPresence.hpp"

#include <gtest/gtest.h>

namespace mirl {
namespace {

// One call of EdgePush::update and its expected answer. An empty edge means the pointer is on no
// strip. The view doesn't own its text, so it must point at something that outlives the table,
// such as a literal.
struct PointerEvent {
    std::optional<std::string_view> edge;
    double upward;
    double time;
    bool dragging = false;
    bool fires = false;
};

// Runs one row on its own detector, which needs 32 units of pressure and 0.1 seconds. A wrong
// answer doesn't stop the loop, so one early mistake can make later events of the row fail too.
void playEdge(const char* name, const std::vector<PointerEvent>& events) {
    EdgePush push(32, 0.1);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const PointerEvent& e = events[i];
        EXPECT_EQ(push.update(e.edge, e.upward, e.time, e.dragging), e.fires) << name << ", event " << i;
    }
}

TEST(EdgePush, FiresOnEnoughPressureOverEnoughTime) {
    const std::string_view s1 = "1", s2 = "2";
    struct Case {
        const char* name;
        std::vector<PointerEvent> events;
    } cases[] = {
        {"first event gives no pressure", {{s1, 100, 0}, {s1, 31, 0.2}, {s1, 1, 0.3, false, true}}},
        {"too soon, then enough", {{s1, 0, 0}, {s1, 40, 0.05}, {s1, 1, 0.12, false, true}}},
        {"pause of exactly 0.4 keeps the run", {{s1, 0, 0}, {s1, 20, 0}, {s1, 12, 0.4, false, true}}},
        {"pause of 0.41 restarts at the later event",
         {{s1, 0, 0}, {s1, 20, 0}, {s1, 32, 0.41}, {s1, 1, 0.5}, {s1, 1, 0.51, false, true}}},
        {"zero deltas do not keep the run alive",
         {{s1, 0, 0},
          {s1, 30, 0.05},
          {s1, 0, 0.3},
          {s1, 0, 0.5},
          {s1, 2, 0.6},
          {s1, 31, 0.65},
          {s1, 1, 0.75, false, true}}},
        {"downward movement restarts",
         {{s1, 0, 0}, {s1, 31, 0.2}, {s1, -1, 0.3}, {s1, 31, 0.35}, {s1, 1, 0.4, false, true}}},
        {"a held button clears the edge",
         {{s1, 0, 0},
          {s1, 31, 0.2},
          {s1, 5, 0.25, true},
          {s1, 40, 0.3},
          {s1, 40, 0.35},
          {s1, 1, 0.41, false, true}}},
        {"silent while the push goes on after firing",
         {{s1, 0, 0}, {s1, 40, 0.2, false, true}, {s1, 40, 0.5}, {s1, 40, 0.9}, {s1, 400, 1.3}}},
        {"leaving the strip after firing re-arms",
         {{s1, 0, 0},
          {s1, 40, 0.2, false, true},
          {s1, 40, 0.3},
          {std::nullopt, 0, 0.35},
          {s1, 0, 0.4},
          {s1, 40, 0.6, false, true}}},
        {"a pause at the edge after firing re-arms: the pointer may have been warped away and back",
         {{s1, 0, 0}, {s1, 40, 0.2, false, true}, {s1, 0, 3}, {s1, 40, 3.05}, {s1, 1, 3.16, false, true}}},
        {"a pause of exactly 0.4 after firing does not re-arm",
         {{s1, 0, 0}, {s1, 40, 0.2, false, true}, {s1, 40, 0.6}, {s1, 40, 0.75}}},
        {"another screen's strip starts afresh",
         {{s1, 0, 0}, {s1, 31, 0.2}, {s2, 31, 0.25}, {s2, 31, 0.3}, {s2, 1, 0.36, false, true}}},
        {"another screen after firing can fire again",
         {{s1, 0, 0}, {s1, 40, 0.2, false, true}, {s2, 0, 0.3}, {s2, 40, 0.5, false, true}}},
    };
    for (const Case& c : cases)
        playEdge(c.name, c.events);
}

TEST(EdgePush, ResetForgetsTheEdge) {
    EdgePush push(32, 0.1);
    push.update("1", 0, 0, false);
    push.update("1", 40, 0.2, false);
    push.reset();
    // This is a first event again, so its 40 gives no pressure and just starts the clock. The next
    // one has 40 units after 0.15 seconds and fires, where without the reset the push that fired
    // at 0.2 would still be going on and stay silent.
    EXPECT_FALSE(push.update("1", 40, 0.3, false));
    EXPECT_TRUE(push.update("1", 40, 0.45, false));
}

struct KeyEvent {
    int key;
    bool down;
    double time;
    bool fires = false;
};

// Codes with a left and a right name for the same modifier let the tables mix the two sides. The
// rows below use rightOption and shift as keys that belong to no group.
constexpr int leftControl = 59, rightControl = 62, leftOption = 58, rightOption = 61, leftCommand = 55,
              rightCommand = 54, shift = 56;

// Firing happens on the second release, not the second press. The gap runs from the first release
// to the second press: 0.35 is accepted and 0.36 is not. A hold of 0.26 is too long for a tap. In
// the row with repeated downs the press stays at 0.2, so the release at 0.5 ends a 0.3 hold; had
// the repeat at 0.4 moved it, the hold would be 0.1 and the row would fire.
TEST(DoubleModifierTap, FiresOnTheSecondQuickRelease) {
    struct Case {
        const char* name;
        std::vector<KeyEvent> events;
    } cases[] = {
        {"double tap",
         {{leftControl, true, -0.1},
          {leftControl, false, 0},
          {leftControl, true, 0.35},
          {leftControl, false, 0.45, true}}},
        {"either key of a group",
         {{leftControl, true, -0.1},
          {leftControl, false, 0},
          {rightControl, true, 0.2},
          {rightControl, false, 0.3, true}}},
        {"command group",
         {{leftCommand, true, 0},
          {leftCommand, false, 0.1},
          {rightCommand, true, 0.2},
          {rightCommand, false, 0.3, true}}},
        {"second press too late starts a new first tap",
         {{leftOption, true, -0.1},
          {leftOption, false, 0},
          {leftOption, true, 0.36},
          {leftOption, false, 0.4},
          {leftOption, true, 0.5},
          {leftOption, false, 0.6, true}}},
        {"a long hold leaves nothing pending",
         {{leftControl, true, 0},
          {leftControl, false, 0.26},
          {leftControl, true, 0.3},
          {leftControl, false, 0.35},
          {leftControl, true, 0.4},
          {leftControl, false, 0.45, true}}},
        {"repeated downs do not move the press",
         {{leftControl, true, 0},
          {leftControl, false, 0.1},
          {leftControl, true, 0.2},
          {leftControl, true, 0.4},
          {leftControl, false, 0.5}}},
        {"a key of no group clears the pending tap",
         {{leftControl, true, 0},
          {leftControl, false, 0.1},
          {shift, true, 0.15},
          {leftControl, true, 0.2},
          {leftControl, false, 0.3}}},
        {"control then option does not fire",
         {{leftControl, true, 0},
          {leftControl, false, 0.1},
          {leftOption, true, 0.2},
          {leftOption, false, 0.3}}},
        {"right option is in no group",
         {{rightOption, true, 0},
          {rightOption, false, 0.1},
          {rightOption, true, 0.2},
          {rightOption, false, 0.3}}},
        {"time going backwards is no tap",
         {{leftControl, true, 1},
          {leftControl, false, 0.9},
          {leftControl, true, 1},
          {leftControl, false, 1.1},
          {leftControl, true, 1.2},
          {leftControl, false, 1.3, true}}},
        {"a release without a press resets",
         {{leftControl, true, 0},
          {leftControl, false, 0.1},
          {leftControl, false, 0.15},
          {leftControl, true, 0.2},
          {leftControl, false, 0.3}}},
    };
    for (const Case& c : cases) {
        DoubleModifierTap tap({0, 1, 2});
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const KeyEvent& e = c.events[i];
            EXPECT_EQ(tap.update(e.key, e.down, e.time), e.fires) << c.name << ", event " << i;
        }
    }
}

TEST(DoubleModifierTap, OnlyEnabledGroupsFireAndChangingThemDiscardsTheTap) {
    DoubleModifierTap none({});
    EXPECT_FALSE(none.update(leftControl, true, 0));
    EXPECT_FALSE(none.update(leftControl, false, 0.1));
    EXPECT_FALSE(none.update(leftControl, true, 0.2));
    EXPECT_FALSE(none.update(leftControl, false, 0.3));

    DoubleModifierTap tap({DoubleModifierTap::controlGroup});
    EXPECT_FALSE(tap.update(leftOption, true, 0));
    EXPECT_FALSE(tap.update(leftOption, false, 0.1));
    EXPECT_FALSE(tap.update(leftOption, true, 0.2));
    EXPECT_FALSE(tap.update(leftOption, false, 0.3));

    tap.update(leftControl, true, 1);
    tap.update(leftControl, false, 1.1);
    // The change comes between the two taps, so the tap released at 1.1 is dropped and the quick
    // one after it counts as a first tap.
    tap.setEnabledGroups({0, 1});
    tap.update(leftControl, true, 1.2);
    EXPECT_FALSE(tap.update(leftControl, false, 1.3));
    EXPECT_EQ(tap.enabledGroups(), (std::set<int>{0, 1}));
}

TEST(PanelPresence, HidesOnlyWhenNothingHoldsThePanel) {
    for (int bits = 0; bits < 64; ++bits) {
        // Bits 0 to 5 stand for the six arguments in order, so 0 to 63 covers all combinations.
        // For example, 5 sets the first and third, and one set bit is enough to keep the panel
        // shown.
        auto bit = [&](int i) { return (bits >> i & 1) != 0; };
        EXPECT_EQ(PanelPresence::shouldHide(bit(0), bit(1), bit(2), bit(3), bit(4), bit(5)), bits == 0)
            << bits;
    }
}

} // namespace
} // namespace mirl
