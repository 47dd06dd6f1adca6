#include "Zenmirl/panel/PanelPresenter.hpp"
#include "tests/app/SummonFixture.hpp"

namespace zenmirl::testing {
namespace {

// The shown paper is (570, 535, 780, 520): x 570...1350, y 535...1055; the bridge runs from the strip
// (720...1200 at the screen's top, 1080) down to 880...1040 at y 1053.
class PresenceTest : public SummonTest {
protected:
    void SetUp() override {
        SummonTest::SetUp();
        showPanel();
        ASSERT_EQ(paper(), Rect(570, 535, 780, 520));
    }

    // The pointer rests at the point for `seconds` of presence ticks.
    void rest(Point point, double seconds) {
        sim.pointer().at = point;
        sim.advance(seconds);
    }

    bool hideStarted() { return app->presenter().isHiding() || !window().isVisible(); }
};

TEST_F(PresenceTest, PointerOutsideThePaperAndTheBridgeHides) {
    struct Case {
        const char* name;
        Point point;
        bool hides;
    };
    const Case cases[] = {
        {"6 left of the paper", {564, 800}, false},
        {"8 left of the paper", {562, 800}, true},
        {"6 right of the paper", {1356, 800}, false},
        {"8 right of the paper", {1358, 800}, true},
        {"6 below the paper", {900, 529}, false},
        {"8 below the paper", {900, 527}, true},
        {"in the bridge below the strip", {960, 1075}, false},
        {"in the bridge's narrow end", {1030, 1060}, false},
        {"beside the bridge", {650, 1075}, true},
        {"far away", {100, 100}, true},
    };
    for (const Case& c : cases) {
        rest(c.point, 0.3);
        EXPECT_EQ(hideStarted(), c.hides) << c.name;
        if (hideStarted()) {
            EXPECT_TRUE(app->presenter().hideCancelsOnReentry()) << c.name;
            sim.pointer().at = {900, 800};
            finish();
            showPanel();
        }
    }
}

TEST_F(PresenceTest, ABriefExcursionIsForgiven) {
    rest({100, 100}, 0.1);
    rest({900, 800}, 0.1);
    rest({100, 100}, 0.1);
    EXPECT_FALSE(hideStarted());
    rest({100, 100}, 0.05);
    EXPECT_TRUE(hideStarted());
}

TEST_F(PresenceTest, EachHoldKeepsThePanelIndefinitely) {
    struct Case {
        const char* name;
        void (*hold)(AppDelegate&, sim::SimPlatform&);
    };
    const Case cases[] = {
        {"a mouse button", [](AppDelegate&, sim::SimPlatform& s) { s.pointer().buttons = 1; }},
        {"composing", [](AppDelegate& a, sim::SimPlatform&) { a.presenter().setComposing(true); }},
        {"the guide", [](AppDelegate& a, sim::SimPlatform&) { a.presenter().setGuideActive(true); }},
        {"pinned", [](AppDelegate& a, sim::SimPlatform&) { a.presenter().setPinned(true); }},
        {"a menu", [](AppDelegate& a, sim::SimPlatform&) { a.presenter().setMenuOpen(true); }},
    };
    for (const Case& c : cases) {
        c.hold(*app, sim);
        rest({100, 100}, 3);
        EXPECT_FALSE(hideStarted()) << c.name;
        EXPECT_GT(app->presenter().lastInside(), now() - 0.05) << c.name;
        sim.pointer().buttons = 0;
        app->presenter().setComposing(false);
        app->presenter().setGuideActive(false);
        app->presenter().setMenuOpen(false);
        app->presenter().setPinned(false);
        rest({900, 800}, 0.1);
    }
}

TEST_F(PresenceTest, GracePeriodOfAShowHoldsOffTheHide) {
    app->presenter().hide(HideMode::immediate);
    sim.pointer().at = {100, 100};
    app->presenter().show({screen(), false, "edge"});
    sim.advance(0.2);
    EXPECT_FALSE(hideStarted());
    sim.advance(0.1);
    EXPECT_TRUE(hideStarted());
}

TEST_F(PresenceTest, ReEntryCancelsOnlyAHideThatPresenceStarted) {
    rest({100, 100}, 0.2);
    ASSERT_TRUE(app->presenter().isHiding());
    page().clearScripts();
    rest({900, 800}, 0.05);
    EXPECT_FALSE(app->presenter().isHiding());
    EXPECT_EQ(calls("window.zenMirl.animate(true, true)"),
              std::vector<std::string>{"window.zenMirl.animate(true, true)"});
    sim.advance(1);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(app->presenter().hideCount(), 0);

    // A hide the double tap started runs to its end although the pointer is on the paper.
    app->presenter().hide(HideMode::animated);
    sim.advance(0.3);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(app->presenter().hideCount(), 1);
}

TEST_F(PresenceTest, ClicksFallThroughTheMarginBeyondFourteenPoints) {
    struct Case {
        const char* name;
        Point point;
        bool takes;
    };
    const Case cases[] = {
        {"on the paper", {900, 800}, true},
        {"10 right of the paper", {1360, 800}, true},
        {"20 right of the paper", {1370, 800}, false},
        {"10 below the paper", {900, 525}, true},
        {"20 below the paper", {900, 515}, false},
    };
    for (const Case& c : cases) {
        app->presenter().checkPresence(c.point);
        EXPECT_EQ(window().ignoresMouseEvents(), !c.takes) << c.name;
    }
}

TEST_F(PresenceTest, TheExpandedDragHandleAboveThePaperTakesClicks) {
    Point handle{960, 1040};
    sim.pointer().at = handle;
    window().movePointer(handle);
    ASSERT_TRUE(app->presenter().panel().resizeSurface()->dragExpanded());
    Point abovePaper{960, 1055 + 25};
    app->presenter().updateMousePassthrough(abovePaper, 0);
    EXPECT_FALSE(window().ignoresMouseEvents());
    app->presenter().updateMousePassthrough({960, 1055 + 40}, 0);
    EXPECT_TRUE(window().ignoresMouseEvents());
}

TEST_F(PresenceTest, AHeldButtonKeepsTheClickThroughState) {
    app->presenter().checkPresence(Point{100, 100});
    ASSERT_TRUE(window().ignoresMouseEvents());
    sim.pointer().buttons = 1;
    app->presenter().checkPresence(Point{900, 800});
    EXPECT_TRUE(window().ignoresMouseEvents());
    sim.pointer().buttons = 0;
    app->presenter().checkPresence(Point{900, 800});
    app->presenter().checkPresence(Point{900, 800});
    sim.pointer().buttons = 1;
    app->presenter().checkPresence(Point{100, 100});
    EXPECT_FALSE(window().ignoresMouseEvents());
}

TEST_F(PresenceTest, AHiddenOrMinimisedPanelIsLeftAlone) {
    app->presenter().hide(HideMode::immediate);
    window().setIgnoresMouseEvents(false);
    rest({100, 100}, 1);
    EXPECT_FALSE(window().ignoresMouseEvents());

    showPanel();
    app->presenter().minimize();
    window().setIgnoresMouseEvents(false);
    std::int64_t token = app->presenter().animationToken();
    rest({100, 100}, 1);
    EXPECT_FALSE(window().ignoresMouseEvents());
    EXPECT_EQ(app->presenter().animationToken(), token);
}

TEST_F(PresenceTest, AWindowButtonShowsWhenThePointerNearsThePapersTop) {
    auto& controls = *app->presenter().panel().resizeSurface()->windowControls;
    rest({900, 1040}, 0.05);
    EXPECT_TRUE(controls.hovering());
    rest({900, 1000}, 0.05);
    EXPECT_FALSE(controls.hovering());
}

} // namespace
} // namespace zenmirl::testing
