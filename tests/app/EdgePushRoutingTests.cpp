#include "Zenmirl/common/TriggerStrip.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/summon/InputMonitor.hpp"
#include "Zenmirl/summon/Summoner.hpp"
#include "tests/app/SummonFixture.hpp"

namespace zenmirl::testing {
namespace {

namespace Type = platform::EventType;
namespace Flag = platform::ModifierFlag;
namespace Key = platform::KeyCode;
using platform::TapEvent;

class EdgePushRoutingTest : public SummonTest {
protected:
    // Pushes the pointer up against a point: one event to enter the strip, then six 10-point pushes
    // 0.03 s apart (60 points over 0.18 s).
    void push(Point at) {
        for (int i = 0; i < 7; ++i) {
            TapEvent event;
            event.type = Type::mouseMoved;
            event.location = at;
            event.deltaY = -10;
            sim.eventTaps().post(event);
            sim.advance(0.03);
        }
        sim.runUntilIdle();
    }

    // A press and a release are both flagsChanged events for the same key; only the flags tell
    // them apart, set for the press and 0 for the release. With 0.05 s after each, a tap takes 0.1
    // s.
    void modifierTap(std::uint16_t keyCode, std::uint64_t flag) {
        TapEvent event;
        event.type = Type::flagsChanged;
        event.keyCode = keyCode;
        event.flags = flag;
        sim.eventTaps().post(event);
        sim.advance(0.05);
        event.flags = 0;
        sim.eventTaps().post(event);
        sim.advance(0.05);
    }

    // The second press comes 0.1 s after the first. Queued work runs only after both taps, so a
    // caller sees the result of the pair.
    void doubleTap() {
        modifierTap(Key::control, Flag::control);
        modifierTap(Key::control, Flag::control);
        sim.runUntilIdle();
    }

    // A screen with a camera housing whose right-hand menu-bar area runs from x 856 to 1512.
    static platform::Screen cameraScreen() {
        platform::Screen screen = sim::SimScreens::make({0, 0, 1512, 982}, 1);
        // The inset and the area agree: 982 - 32 = 950, the bottom of the area to the right of the
        // housing.
        screen.safeAreaTopInset = 32;
        screen.auxiliaryTopRightArea = Rect{856, 950, 656, 32};
        return screen;
    }
};

// Starts the application with its page not yet ready, for input that arrives too early.
class EdgePushBeforeReadyTest : public EdgePushRoutingTest {
protected:
    void SetUp() override { start({"--background"}, false); }
};

// The strip is the top two points of the screen, at most 480 wide and centred: (1920 - 480) / 2 =
// 720 and 1080 - 2 = 1078. On the camera screen the centred left edge would be (1512 - 480) / 2 =
// 516, which is left of the area and so moves to 856. A 300-point screen is covered in full.
TEST_F(EdgePushRoutingTest, TriggerStripGeometry) {
    struct Case {
        const char* name;
        platform::Screen screen;
        Rect strip;
    };
    platform::Screen narrow = sim::SimScreens::make({100, 0, 300, 600}, 5);
    platform::Screen insetOnly = cameraScreen();
    // Without the area there is nothing to move the strip to, so it stays at the centred 516
    // although the inset is still set.
    insetOnly.auxiliaryTopRightArea.reset();
    const Case cases[] = {
        {"1920 wide at x 0", screen(), {720, 1078, 480, 2}},
        {"camera housing: raised to the area's left edge", cameraScreen(), {856, 980, 480, 2}},
        {"narrower than 480", narrow, {100, 598, 300, 2}},
        {"inset without an area keeps the frame", insetOnly, {516, 980, 480, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TriggerStrip::rect(c.screen), c.strip) << c.name;
}

TEST_F(EdgePushRoutingTest, PushInsideTheStripSummonsThePanelWithoutFocus) {
    struct Case {
        const char* name;
        std::vector<platform::Screen> screens;
        Point at;
        bool shows;
    };
    platform::Screen second = sim::SimScreens::make({1920, 0, 1280, 800}, 2);
    platform::Screen unnumbered = sim::SimScreens::make({1920, 0, 1280, 800}, std::nullopt, "Projector");
    const Case cases[] = {
        {"pinned against the top", {screen()}, {960, 1080}, true},
        {"one point lower, still in the two-point strip", {screen()}, {960, 1079}, true},
        {"two points lower", {screen()}, {960, 1078}, false},
        {"left end of the strip", {screen()}, {720, 1080}, true},
        {"just left of the strip", {screen()}, {719, 1080}, false},
        {"right end is outside", {screen()}, {1200, 1080}, false},
        {"camera housing area", {cameraScreen()}, {860, 982}, true},
        {"camera housing, beside the area", {cameraScreen()}, {756, 982}, false},
        {"second screen, lower top", {screen(), second}, {2560, 800}, true},
        {"screen without a display number", {screen(), unnumbered}, {2560, 800}, false},
        {"on no screen", {screen()}, {5000, 1080}, false},
    };
    for (const Case& c : cases) {
        sim.screens().list = c.screens;
        app->presenter().hide(HideMode::immediate);
        app->summoner().resetEdge();
        sim.advance(1);
        page().clearScripts();
        push(c.at);
        EXPECT_EQ(window().isVisible(), c.shows) << c.name;
        EXPECT_EQ(calls("window.zenMirl.guideShown(\"edge\")").size(), c.shows ? 1u : 0u) << c.name;
        if (c.shows) {
            EXPECT_FALSE(window().isKeyWindow()) << c.name;
            EXPECT_FALSE(app->presenter().isPinned()) << c.name;
        }
    }
}

TEST_F(EdgePushRoutingTest, TriggerTestCountsEventsAndUpwardPushAtTheEdge) {
    app->summoner().startTriggerTest();
    push({960, 1080});
    TapEvent down;
    down.type = Type::mouseMoved;
    down.location = {960, 1080};
    down.deltaY = 5;
    sim.eventTaps().post(down);
    TapEvent away = down;
    away.location = {300, 380};
    away.deltaY = -3;
    sim.eventTaps().post(away);
    EXPECT_EQ(app->summoner().counts().mouseEvents, 9);
    EXPECT_EQ(app->summoner().counts().edgeEvents, 8);
    // Only upward and still events at the edge add to the total; the downward one does not.
    EXPECT_EQ(app->summoner().counts().edgeUpwardTotal, 70);
    EXPECT_EQ(app->summoner().counts().lastDelta, 3);
    EXPECT_EQ(app->summoner().counts().triggerCount, 1);
}

TEST_F(EdgePushRoutingTest, PushWithTheButtonHeldDoesNothing) {
    sim.pointer().buttons = platform::MouseButton::left;
    push({960, 1080});
    EXPECT_FALSE(window().isVisible());
}

TEST_F(EdgePushRoutingTest, PushSummonsOnlyAHiddenOrMinimisedPanel) {
    push({960, 1080});
    ASSERT_TRUE(window().isVisible());
    int fronts = window().orderFronts;
    app->presenter().setPinned(true);
    app->summoner().resetEdge();
    push({960, 1080});
    EXPECT_EQ(window().orderFronts, fronts);

    app->presenter().minimize();
    ASSERT_TRUE(window().isMiniaturized());
    app->summoner().resetEdge();
    push({960, 1080});
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(window().isMiniaturized());
    EXPECT_EQ(app->summoner().counts().triggerCount, 2);
}

// With the paper dragged down from the top, the pointer that summoned it is still pinned at the top
// edge, on the bridge's top side: the bridge must hold it there, and on the way down to the paper.
TEST_F(EdgePushRoutingTest, AnEdgePushSummonsAPaperDraggedDownAndTheBridgeHoldsThePinnedPointer) {
    showPanel();
    Point handle{paper().midX(), paper().maxY() - 10};
    window().drag(handle, {{handle.x, handle.y - 175}});
    ASSERT_EQ(paper().maxY(), 1055 - 175);
    for (const char* way : {"hidden", "minimised"}) {
        SCOPED_TRACE(way);
        if (std::string(way) == "hidden")
            app->presenter().hide(HideMode::immediate);
        else
            app->presenter().minimize();
        sim.advance(1);
        sim.pointer().at = {960, 1080};
        push({960, 1080});
        ASSERT_TRUE(window().isVisible());
        ASSERT_FALSE(window().isMiniaturized());
        sim.advance(0.6);
        EXPECT_TRUE(window().isVisible() && !app->presenter().isHiding())
            << "held while pinned at the top edge";
        for (double y : {1070.0, 1000.0, 900.0, 850.0}) {
            sim.pointer().at = {960, y};
            sim.advance(0.1);
        }
        EXPECT_TRUE(window().isVisible() && !app->presenter().isHiding())
            << "held all the way down to the paper";
    }
}

// A push fires once per run; the run ends when the panel goes away, so that a pointer still at the
// edge (or warped back to it without a motion event) can summon it again at once.
TEST_F(EdgePushRoutingTest, ThePushRearmsWhenThePanelHidesOrIsMinimised) {
    push({960, 1080});
    ASSERT_TRUE(window().isVisible());
    app->presenter().hide(HideMode::immediate);
    push({960, 1080});
    EXPECT_TRUE(window().isVisible()) << "re-armed by the hide";
    EXPECT_EQ(app->summoner().counts().triggerCount, 2);

    app->presenter().minimize();
    push({960, 1080});
    EXPECT_FALSE(window().isMiniaturized()) << "re-armed by minimising";
    EXPECT_EQ(app->summoner().counts().triggerCount, 3);
}

// The pointer at x 2500 is on the second screen, so the panel must open on display 2, pinned and
// with the keyboard.
TEST_F(EdgePushRoutingTest, DoubleTapTogglesThePanel) {
    sim.screens().list.push_back(sim::SimScreens::make({1920, 0, 1280, 800}, 2));
    sim.pointer().at = {2500, 400};
    doubleTap();
    ASSERT_TRUE(window().isVisible());
    EXPECT_TRUE(app->presenter().isPinned());
    EXPECT_TRUE(window().isKeyWindow());
    EXPECT_EQ(window().screen()->displayNumber, 2u);
    EXPECT_EQ(calls("window.zenMirl.guideShown(\"shortcut\")").size(), 1u);

    sim.advance(1);
    doubleTap();
    // The clock has not moved on since the second double tap, so the hide is still in progress.
    // That is the state the third one has to turn back into a show.
    EXPECT_TRUE(app->presenter().isHiding());
    // A double tap during the hide shows the panel again.
    doubleTap();
    EXPECT_FALSE(app->presenter().isHiding());
    sim.advance(1);
    EXPECT_TRUE(window().isVisible());
}

// The expected paper is centred on the main screen, (1920 - 780) / 2 = 570, with its top at 535 +
// 520 = 1055, the top of the visible frame.
TEST_F(EdgePushRoutingTest, DoubleTapOffEveryScreenUsesTheMainScreen) {
    sim.pointer().at = {-500, -500};
    doubleTap();
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(paper(), Rect(570, 535, 780, 520));
}

// A double tap before the page is ready is dropped and sends no script, unlike the show command,
// which waits for the page.
TEST_F(EdgePushBeforeReadyTest, DoubleTapDoesNothing) {
    doubleTap();
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(page().scripts.empty());
}

// Groups 0, 1 and 2 start switched on, so turning off 2 leaves [0, 1], and the control key still
// works. Turning all of them off stores an empty array rather than removing the setting: at()
// would throw if the key were gone. The page is told the new list after each change.
TEST_F(EdgePushRoutingTest, ShortcutSettingIsStoredSortedAndToldToThePage) {
    app->summoner().setShortcut(2, false);
    EXPECT_EQ(sim.defaults().values.at("doubleTapShortcutGroups"), nlohmann::json::array({0, 1}));
    EXPECT_EQ(calls("window.zenMirl.shortcuts(").back(), "window.zenMirl.shortcuts([0, 1])");
    doubleTap();
    EXPECT_TRUE(window().isVisible());

    app->summoner().setShortcut(0, false);
    app->summoner().setShortcut(1, false);
    EXPECT_EQ(sim.defaults().values.at("doubleTapShortcutGroups"), nlohmann::json::array());
    EXPECT_EQ(calls("window.zenMirl.shortcuts(").back(), "window.zenMirl.shortcuts([])");
    app->summoner().setShortcut(1, true);
    EXPECT_EQ(calls("window.zenMirl.shortcuts(").back(), "window.zenMirl.shortcuts([1])");
}

// Permission is withdrawn during sleep, so the wake finds it missing and reports that to the page.
// It comes back just after the first look: 1.6 s after the wake nothing has noticed, and by 2.2 s
// the second look has.
TEST_F(EdgePushRoutingTest, PermissionIsWatchedEveryTwoSeconds) {
    EXPECT_TRUE(app->summoner().monitoringState());
    sim.workspace().sleep();
    sim.eventTaps().permission = false;
    sim.workspace().wake();
    EXPECT_FALSE(app->summoner().monitoringState());
    EXPECT_EQ(calls("window.zenMirl.monitoring(").back(), "window.zenMirl.monitoring(false)");

    // The first tick looks at once; the next look comes two seconds later.
    sim.advance(0.1);
    sim.eventTaps().permission = true;
    page().clearScripts();
    sim.advance(1.5);
    EXPECT_FALSE(app->summoner().monitoringState());
    EXPECT_TRUE(calls("window.zenMirl.monitoring(").empty());
    sim.advance(0.6);
    EXPECT_TRUE(app->summoner().monitoringState());
    EXPECT_EQ(calls("window.zenMirl.monitoring("),
              std::vector<std::string>{"window.zenMirl.monitoring(true)"});
}

// The whole list is compared, so the order counts: the triggers first, then the permission, and
// nothing else. The page thus knows what the session can do before it hears whether monitoring is
// allowed.
TEST_F(EdgePushRoutingTest, ThePageLearnsTheSessionsTriggersBeforeEachPermissionReport) {
    sim.eventTaps().support = {"xwayland", false, false, true};
    page().clearScripts();
    app->summoner().updatePermission();
    EXPECT_EQ(calls("window.zenMirl."),
              (std::vector<std::string>{R"(window.zenMirl.triggers({"desktopShortcut":true,"edgePush":false,)"
                                        R"("modifierTap":false,"session":"xwayland"}))",
                                        "window.zenMirl.monitoring(true)"}));
}

TEST_F(EdgePushRoutingTest, RequestOpensThePrivacySettingsOnlyWhenStillNotPermitted) {
    app->summoner().stopMonitoring();
    sim.eventTaps().permission = false;
    app->summoner().requestMonitoring();
    EXPECT_EQ(sim.eventTaps().requests, 1);
    EXPECT_EQ(sim.workspace().privacySettingsOpened, 1);

    sim.eventTaps().requestGrants = true;
    app->summoner().requestMonitoring();
    EXPECT_TRUE(app->summoner().monitoringState());
    EXPECT_EQ(sim.workspace().privacySettingsOpened, 1);
}

TEST_F(EdgePushRoutingTest, SleepWakeAndScreenChanges) {
    showPanel();
    sim.workspace().sleep();
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(app->summoner().monitor().tap());
    push({960, 1080});
    EXPECT_FALSE(window().isVisible());

    sim.workspace().wake();
    EXPECT_TRUE(app->summoner().monitor().running());
    push({960, 1080});
    EXPECT_TRUE(window().isVisible());

    // A push run cut short by a screen change starts over.
    sim.advance(1);
    app->presenter().hide(HideMode::immediate);
    TapEvent event;
    event.type = Type::mouseMoved;
    event.location = {960, 1080};
    event.deltaY = -10;
    for (int i = 0; i < 4; ++i) {
        sim.eventTaps().post(event);
        sim.advance(0.03);
    }
    sim.screens().change(sim.screens().list);
    EXPECT_FALSE(window().isVisible());
    sim.eventTaps().post(event);
    sim.advance(0.03);
    sim.eventTaps().post(event);
    EXPECT_FALSE(window().isVisible());
}

// The list is unchanged, yet the notice alone hides the panel. No time passes before the check, so
// the hide must be immediate, and it counts as a single hide.
TEST_F(EdgePushRoutingTest, ScreenChangeHidesAVisiblePanelAtOnce) {
    showPanel(true);
    sim.screens().change(sim.screens().list);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(app->presenter().hideCount(), 1);
}

} // namespace
} // namespace zenmirl::testing
