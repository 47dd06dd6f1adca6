/*
 * Drives the panel presenter through show() and hide() and checks what reaches the window, the
 * page and the other applications, with a clock that the tests advance by hand. A show picks a
 * screen, places the paper, notes the application to return to and starts the page's animation; a
 * hide animates out and then completes by resetting the panel and giving focus back. The animation
 * token ties a pending completion to the hide that started it, so a later change of state makes
 * that completion harmless. Simulated focus does not follow the panel by itself, so tests that
 * depend on it set the frontmost application themselves.
 */
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "tests/app/SummonFixture.hpp"

namespace zenmirl::testing {
namespace {

class ShowHideTest : public SummonTest {};

// A direction is animated by the page unless animations are disabled or its duration is 0, and
// then the page gets prepareNativeAnimation() instead. Reduced motion caps a duration at 100 ms
// but never lengthens it: 200 becomes 100, while 50 and 80 stay. Show and hide are decided
// separately, so one can be animated and the other not.
TEST_F(ShowHideTest, DurationRuleDecidesBetweenPageAndNoAnimation) {
    struct Case {
        const char* name;
        int showMs;
        int hideMs;
        bool disabled;
        bool reduce;
        // The script of each direction, and how long after the call the panel is out after a hide.
        std::string showScript;
        std::string hideScript;
        // The page's duration plus 0.02 s: 80 ms gives 0.1 and 300 ms gives 0.32. A hide without
        // animation has no such margin and is over at once.
        double hideLasts;
    };
    const Case cases[] = {
        {"defaults", 200, 200, false, false, "window.zenMirl.animate(true, false, 200.0)",
         "window.zenMirl.animate(false, false, 200.0)", 0.22},
        {"reduce motion caps at 0.1 s", 200, 200, false, true, "window.zenMirl.animate(true, true, 100.0)",
         "window.zenMirl.animate(false, true, 100.0)", 0.12},
        {"reduce motion leaves a short one", 50, 80, false, true, "window.zenMirl.animate(true, true, 50.0)",
         "window.zenMirl.animate(false, true, 80.0)", 0.1},
        {"show 0, hide animated", 0, 300, false, false, "window.zenMirl.prepareNativeAnimation()",
         "window.zenMirl.animate(false, false, 300.0)", 0.32},
        {"hide 0", 200, 0, false, false, "window.zenMirl.animate(true, false, 200.0)",
         "window.zenMirl.prepareNativeAnimation()", 0},
        {"disabled", 200, 200, true, false, "window.zenMirl.prepareNativeAnimation()",
         "window.zenMirl.prepareNativeAnimation()", 0},
    };
    for (const Case& c : cases) {
        app->presenter().setAnimationSettings(c.disabled, c.showMs, c.hideMs);
        sim.workspace().reduceMotion = c.reduce;
        // Cleared before each direction, so that the counts below cover a single call.
        page().clearScripts();
        double start = now();
        app->presenter().show({screen(), true, "shortcut"});
        EXPECT_TRUE(window().isVisible()) << c.name;
        ASSERT_FALSE(page().scripts.empty()) << c.name;
        // The two scripts exclude each other, so together they must come to exactly one.
        EXPECT_EQ(calls("window.zenMirl.animate(").size() +
                      calls("window.zenMirl.prepareNativeAnimation()").size(),
                  1u)
            << c.name;
        EXPECT_EQ(calls(c.showScript).size(), 1u) << c.name;
        if (c.showScript.starts_with("window.zenMirl.prepare")) {
            // Without an animation there is no grace period either: it ends at the moment of the
            // call.
            EXPECT_EQ(app->presenter().appearingUntil(), start) << c.name;
        }
        finish();

        page().clearScripts();
        app->presenter().hide(HideMode::animated);
        EXPECT_EQ(calls(c.hideScript).size(), 1u) << c.name;
        // With a duration of 0 the window has to be out by the time hide() returns, without the
        // clock moving.
        EXPECT_EQ(window().isVisible(), c.hideLasts > 0) << c.name;
        if (c.hideLasts > 0) {
            // The two steps bracket the deadline by 5 ms on each side. For 0.22 s the window is
            // still there at 0.215 and gone at 0.225.
            sim.advance(c.hideLasts - 0.005);
            EXPECT_TRUE(window().isVisible()) << c.name;
            sim.advance(0.01);
            EXPECT_FALSE(window().isVisible()) << c.name;
        }
        finish();
    }
}

TEST_F(ShowHideTest, ShowPlacesPinsAndMarksTheGracePeriod) {
    double start = now();
    app->presenter().show({screen(), true, "shortcut"});
    EXPECT_TRUE(window().isVisible());
    // The paper is centred across the 1920 wide screen, since (1920 - 780) / 2 is 570. Its top
    // edge is at 535 + 520 = 1055, with y growing upwards.
    EXPECT_EQ(paper(), Rect(570, 535, 780, 520));
    EXPECT_TRUE(app->presenter().isPinned());
    EXPECT_TRUE(window().isKeyWindow());
    // The show's 200 ms plus 0.05 s, counted from the call.
    EXPECT_DOUBLE_EQ(app->presenter().appearingUntil(), start + 0.2 + 0.05);
    EXPECT_EQ(app->presenter().lastInside(), start);
    EXPECT_EQ(calls("window.zenMirl.guideShown(\"shortcut\")").size(), 1u);
    EXPECT_EQ(calls("window.zenMirl.setPinned(true)").size(), 1u);
    EXPECT_EQ(sim.application().activationPolicy(), platform::ActivationPolicy::accessory);
}

// The reason contains quotes and a backslash, which would end or alter the script's string literal
// if they were pasted in unescaped.
TEST_F(ShowHideTest, GuideReasonIsWrittenAsAJsonString) {
    app->presenter().show({screen(), false, "a \"quoted\"\\reason"});
    EXPECT_EQ(calls("window.zenMirl.guideShown(").front(),
              R"(window.zenMirl.guideShown("a \"quoted\"\\reason"))");
}

// An unpinned show does not take the keyboard, yet it still records the application in front.
// Hiding must not activate that application, because it never lost its place.
TEST_F(ShowHideTest, EdgeShowLeavesFocusWhereItWasAndHideActivatesNothing) {
    auto other = sim.workspace().frontmost;
    app->presenter().show({screen(), false, "edge"});
    EXPECT_FALSE(window().isKeyWindow());
    EXPECT_FALSE(app->presenter().isPinned());
    EXPECT_EQ(app->presenter().previousApp(), other);
    finish();
    app->presenter().hide(HideMode::immediate);
    EXPECT_EQ(static_cast<sim::SimRunningApplication&>(*other).activations, 0);
}

TEST_F(ShowHideTest, HideGivesFocusBackOnlyWhileThisApplicationIsFrontmost) {
    struct Case {
        const char* name;
        bool stillFrontmost;
        bool previousQuit;
        int activations;
    };
    const Case cases[] = {
        {"still frontmost", true, false, 1},
        {"another application took over", false, false, 0},
        {"the previous application quit", true, true, 0},
    };
    for (const Case& c : cases) {
        // Launched anew for each row, to be the application in front when the panel is shown and
        // so the one to return to.
        auto previous = sim.workspace().launchOther(200, "local.previous");
        app->presenter().show({screen(), true, "shortcut"});
        ASSERT_TRUE(window().isKeyWindow());
        // The panel's focus makes this application the frontmost one.
        sim.workspace().frontmost = sim.application().self();
        if (!c.stillFrontmost)
            sim.workspace().launchOther(300, "local.third");
        // Set after the show, so the application was running when it was recorded and is gone by
        // the time focus would go back to it.
        previous->terminated = c.previousQuit;
        finish();
        app->presenter().hide(HideMode::immediate);
        EXPECT_EQ(previous->activations, c.activations) << c.name;
        // The reference is dropped in every case, even when nothing was activated, so that a later
        // hide cannot return to an outdated application.
        EXPECT_FALSE(app->presenter().previousApp()) << c.name;
    }
}

TEST_F(ShowHideTest, ShowDuringAHideAbandonsItAndKeepsTheApplicationToReturnTo) {
    auto previous = sim.workspace().frontmost;
    app->presenter().show({screen(), true, "shortcut"});
    sim.workspace().frontmost = sim.application().self();
    finish();
    app->presenter().hide(HideMode::animated);
    ASSERT_TRUE(app->presenter().isHiding());
    sim.advance(0.05);
    // This application is in front by now, so recording the frontmost one again would lose the
    // real one to return to. The new show's pin state does replace the old: pinned before,
    // unpinned now.
    app->presenter().show({screen(), false, "edge"});
    EXPECT_FALSE(app->presenter().isHiding());
    EXPECT_FALSE(app->presenter().isPinned());
    finish();
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(app->presenter().hideCount(), 0);
    // The panel kept focus throughout; the hide that follows still returns it.
    EXPECT_EQ(app->presenter().previousApp(), previous);
}

TEST_F(ShowHideTest, SecondHideDuringAnAnimatedHideIsIgnored) {
    showPanel();
    // Away from the paper, so that presence does not take the hide back.
    sim.pointer().at = {100, 100};
    app->presenter().hide(HideMode::untilReentry);
    // Taken after the first hide has started. An accepted second hide would move the token on or
    // change the mode, so both are compared, and even an immediate hide may not cut the animation
    // short.
    std::int64_t token = app->presenter().animationToken();
    page().clearScripts();
    app->presenter().hide(HideMode::animated);
    app->presenter().hide(HideMode::immediate);
    EXPECT_EQ(app->presenter().animationToken(), token);
    EXPECT_TRUE(app->presenter().hideCancelsOnReentry());
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(page().scripts.empty());
    // Past the 0.22 s that a hide of 200 ms takes. One completion is counted, although hide() was
    // called three times.
    sim.advance(0.25);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(app->presenter().hideCount(), 1);
}

TEST_F(ShowHideTest, HideOfAHiddenPanelDoesNothing) {
    // Drops whatever the launch stored, so that the last expectation sees just the writes of this
    // hide.
    sim.defaults().writes.clear();
    app->presenter().hide(HideMode::immediate);
    EXPECT_EQ(app->presenter().animationToken(), 0);
    EXPECT_EQ(app->presenter().hideCount(), 0);
    EXPECT_TRUE(sim.defaults().writes.empty());
}

TEST_F(ShowHideTest, StaleCompletionIsInert) {
    showPanel();
    app->presenter().hide(HideMode::animated);
    // A window-state change moves the token on while the page animates; the hide's completion then
    // comes due and does nothing.
    app->presenter().maximize();
    // Well past the time at which the completion was due, so it has had its chance to run.
    sim.advance(1);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(app->presenter().hideCount(), 0);
}

TEST_F(ShowHideTest, HideCompletionResetsThePanelsTransientState) {
    // Pinning, composing, hovering and the activation policy are each moved off their resting
    // values first; otherwise the checks after the hide would pass without any reset.
    showPanel(true);
    app->presenter().setComposing(true);
    app->presenter().panel().resizeSurface()->windowControls->setHovered(true);
    sim.application().setActivationPolicy(platform::ActivationPolicy::regular);
    app->presenter().hide(HideMode::animated);
    sim.advance(0.3);
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(app->presenter().isPinned());
    EXPECT_FALSE(app->presenter().isComposing());
    EXPECT_FALSE(app->presenter().isHiding());
    EXPECT_FALSE(app->presenter().panel().resizeSurface()->windowControls->hovering());
    EXPECT_EQ(sim.application().activationPolicy(), platform::ActivationPolicy::accessory);
    EXPECT_EQ(calls("window.zenMirl.guideHidden()").size(), 1u);
}

TEST_F(ShowHideTest, ShowComesBackOnTheLastScreenWithTheBridgeFromThePushedOne) {
    sim.screens().list.push_back(sim::SimScreens::make({1920, 0, 1280, 800}, 2));
    // The screen's number is stored as text, and it takes effect only once restoreSettings() has
    // read it.
    sim.defaults().set("lastWindowScreen", "2");
    app->presenter().restoreSettings();
    app->presenter().show({screen(0), false, "edge"});
    // Centred on the second screen: (1280 - 780) / 2 is 250. The top edge at 775 is 25 below that
    // screen's 800, the same gap as on the first screen.
    EXPECT_EQ(paper(), Rect(1920 + 250, 255, 780, 520));
    // The corridor runs from the first screen's strip, just above its top edge (so that a pointer
    // pinned at the edge is inside), to the paper on the second.
    ASSERT_TRUE(app->presenter().bridgePath());
    const auto& points = app->presenter().bridgePath()->points();
    ASSERT_EQ(points.size(), 4u);
    // The corners run left to right along the strip and then right to left along the paper, so the
    // outline does not cross itself. The strip spans 240 to each side of 960; the paper end spans
    // 80 to each side of 2190, at 773, two below the paper's top edge.
    EXPECT_EQ(points[0], (Point{720, 1081}));
    EXPECT_EQ(points[1], (Point{1200, 1081}));
    EXPECT_EQ(points[2], (Point{1920 + 250 + 20 + 80, 773}));
    EXPECT_EQ(points[3], (Point{1920 + 250 + 20 - 80, 773}));

    // Detached, the second screen is no longer chosen.
    sim.screens().list.pop_back();
    app->presenter().show({screen(0), false, "edge"});
    EXPECT_EQ(paper(), Rect(570, 535, 780, 520));
}

TEST_F(ShowHideTest, AnimationSettingsAreSentInTheirCompactForm) {
    app->presenter().setAnimationSettings(true, 0, 1500);
    app->presenter().sendAnimationSettings();
    // The last call is taken because the settings may have been sent before. The exact text also
    // fixes the order: disabled, show, hide.
    EXPECT_EQ(calls("window.zenMirl.animationSettings(").back(),
              "window.zenMirl.animationSettings(true,0,1500)");
}

// Showing and hiding have to complete on the window's side alone while the page is not ready,
// since a script sent now would find nothing to answer it.
TEST_F(SummonBeforeReadyTest, ShowAndHideMakeNoPageCalls) {
    app->presenter().show({screen(), true, "shortcut"});
    finish();
    app->presenter().hide(HideMode::animated);
    finish();
    EXPECT_TRUE(page().scripts.empty());
    EXPECT_FALSE(window().isVisible());
}

} // namespace
} // namespace zenmirl::testing
