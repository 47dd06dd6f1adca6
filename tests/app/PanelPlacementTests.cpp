#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/summon/Summoner.hpp"
#include "tests/app/SummonFixture.hpp"

namespace zenmirl::testing {
namespace {

namespace Flag = platform::ModifierFlag;
namespace Key = platform::KeyCode;

class PanelPlacementTest : public SummonTest {
protected:
    bool key(std::uint16_t keyCode, std::uint64_t flags = Flag::command) {
        platform::KeyEvent event;
        event.keyCode = keyCode;
        event.modifierFlags = flags;
        return window().performKeyEquivalent(event);
    }

    // Drags the paper by its handle by (dx, dy).
    void dragPaper(double dx, double dy) {
        Point handle{paper().midX(), paper().maxY() - 10};
        window().drag(handle, {{handle.x + dx, handle.y + dy}});
    }
};

TEST_F(PanelPlacementTest, PositionIsRememberedPerScreenAndOnlyForThatScreen) {
    sim.screens().list.push_back(sim::SimScreens::make({1920, 0, 1280, 800}, 2));
    showPanel();
    dragPaper(10000, -200);
    EXPECT_EQ(paper(), Rect(1140, 335, 780, 520));
    const auto& stored = sim.defaults().values.at("windowPositions");
    EXPECT_EQ(stored["1"]["x"], 1.0);
    EXPECT_DOUBLE_EQ(stored["1"]["y"].get<double>(), 200.0 / 535);
    EXPECT_EQ(sim.defaults().values.at("lastWindowScreen"), "1");

    app->presenter().hide(HideMode::immediate);
    sim.defaults().set("contentWidth", 400);
    sim.defaults().set("contentHeight", 300);
    app->presenter().restoreSettings();
    showPanel();
    EXPECT_EQ(paper().maxX(), 1920);

    // The second screen has no entry: its paper hangs centred under its strip.
    app->presenter().hide(HideMode::immediate);
    sim.defaults().values.erase("lastWindowScreen");
    app->presenter().restoreSettings();
    app->presenter().show({screen(1), false, "edge"});
    EXPECT_EQ(paper(), Rect(1920 + 640 - 200, 775 - 300, 400, 300));
}

TEST_F(PanelPlacementTest, AScreenWithoutADisplayNumberIsKnownByItsName) {
    sim.screens().list = {sim::SimScreens::make({0, 0, 1920, 1080}, std::nullopt, "Projector")};
    showPanel();
    dragPaper(-100, -100);
    EXPECT_EQ(app->presenter().lastWindowScreen(), "Projector");
    EXPECT_TRUE(sim.defaults().values.at("windowPositions").contains("Projector"));
}

TEST_F(PanelPlacementTest, RestoreTopPositionForgetsOnlyThisScreen) {
    sim.defaults().set("windowPositions", nlohmann::json{{"2", {{"x", 0.25}, {"y", 0.75}}}});
    app->presenter().restoreSettings();
    showPanel();
    dragPaper(-300, -300);
    ASSERT_TRUE(app->presenter().savedPositions().count("1"));
    app->presenter().setPinned(true);
    app->presenter().restoreTopPosition();
    EXPECT_EQ(paper(), Rect(570, 535, 780, 520));
    EXPECT_FALSE(app->presenter().savedPositions().count("1"));
    EXPECT_TRUE(app->presenter().savedPositions().count("2"));
    EXPECT_TRUE(app->presenter().isPinned());
    EXPECT_EQ(sim.defaults().values.at("windowPositions"),
              nlohmann::json({{"2", {{"x", 0.25}, {"y", 0.75}}}}));
}

TEST_F(PanelPlacementTest, MaximiseTogglesAndAMoveLeavesTheMaximisedState) {
    showPanel();
    dragPaper(-200, -100);
    Rect before = window().frame();
    app->presenter().maximize();
    EXPECT_EQ(paper(), Rect(0, 0, 1920, 1055));
    EXPECT_TRUE(app->presenter().isPinned());
    app->presenter().maximize();
    EXPECT_EQ(window().frame(), before);
    EXPECT_FALSE(app->presenter().isMaximized());

    app->presenter().maximize();
    dragPaper(0, -50);
    app->presenter().maximize();
    EXPECT_EQ(paper(), Rect(0, 0, 1920, 1055));
}

TEST_F(PanelPlacementTest, MaximiseEndsAnyRunningHide) {
    showPanel();
    app->presenter().hide(HideMode::animated);
    app->presenter().maximize();
    EXPECT_FALSE(app->presenter().isHiding());
    sim.advance(1);
    EXPECT_TRUE(window().isVisible());
}

TEST_F(PanelPlacementTest, MinimiseIsPinnedAndRestoredWithFocus) {
    showPanel();
    app->presenter().minimize();
    EXPECT_TRUE(window().isMiniaturized());
    EXPECT_TRUE(app->presenter().isPinned());
    EXPECT_EQ(sim.application().activationPolicy(), platform::ActivationPolicy::regular);

    sim.advance(1);
    window().restoreFromTaskBar();
    EXPECT_TRUE(window().isKeyWindow());
    EXPECT_DOUBLE_EQ(app->presenter().lastInside(), now());
    // Pinned, it stays up with the pointer far away.
    sim.pointer().at = {100, 100};
    sim.advance(2);
    EXPECT_TRUE(window().isVisible());
}

TEST_F(PanelPlacementTest, KeyEquivalents) {
    struct Case {
        const char* name;
        std::uint16_t keyCode;
        std::uint64_t flags;
        bool taken;
        bool visibleAfter;
    };
    const Case cases[] = {
        {"Command-W hides", Key::w, Flag::command, true, false},
        {"Command-Shift-W hides", Key::w, Flag::command | Flag::shift, true, false},
        {"Command-Option-W is the platform's", Key::w, Flag::command | Flag::option, false, true},
        {"Command-Control-W is the platform's", Key::w, Flag::command | Flag::control, false, true},
        {"an unknown key", 40, Flag::command, false, true},
    };
    for (const Case& c : cases) {
        showPanel();
        EXPECT_EQ(key(c.keyCode, c.flags), c.taken) << c.name;
        EXPECT_EQ(window().isVisible(), c.visibleAfter) << c.name;
        EXPECT_FALSE(app->presenter().isHiding()) << c.name;
    }
    showPanel();
    EXPECT_TRUE(key(Key::m));
    EXPECT_TRUE(window().isMiniaturized());
    EXPECT_TRUE(key(Key::q));
    EXPECT_TRUE(sim.application().terminated());
}

TEST_F(PanelPlacementTest, FontSizeKeysStayWithinTenAndThirtySix) {
    struct Case {
        const char* name;
        int before;
        std::uint16_t keyCode;
        int after;
    };
    const Case cases[] = {
        {"plus", 14, Key::equal, 15},
        {"plus at 36", 36, Key::equal, 36},
        {"keypad plus", 20, Key::keypadPlus, 21},
        {"minus", 14, Key::minus, 13},
        {"minus at 10", 10, Key::minus, 10},
        {"keypad minus", 11, Key::keypadMinus, 10},
        {"zero", 30, Key::zero, 14},
        {"keypad zero", 10, Key::keypadZero, 14},
    };
    for (const Case& c : cases) {
        app->resetFont();
        while (app->fontSize() < c.before)
            app->increaseFont();
        while (app->fontSize() > c.before)
            app->decreaseFont();
        page().clearScripts();
        EXPECT_TRUE(key(c.keyCode, Flag::command | Flag::shift)) << c.name;
        EXPECT_EQ(app->fontSize(), c.after) << c.name;
        EXPECT_EQ(sim.defaults().values.at("editorFontSize"), c.after) << c.name;
        EXPECT_EQ(calls("window.zenMirl.setFontSize("),
                  std::vector<std::string>{"window.zenMirl.setFontSize(" + std::to_string(c.after) + ")"})
            << c.name;
    }
}

TEST_F(PanelPlacementTest, WindowButtonsCloseMinimiseAndZoom) {
    auto& controls = *app->presenter().panel().resizeSurface()->windowControls;
    showPanel();
    controls.buttons()[2]->performClick();
    EXPECT_EQ(paper(), Rect(0, 0, 1920, 1055));
    controls.buttons()[1]->performClick();
    EXPECT_TRUE(window().isMiniaturized());
    window().restoreFromTaskBar();
    controls.buttons()[0]->performClick();
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(app->presenter().isHiding());
}

TEST_F(PanelPlacementTest, SizeIsRememberedAfterAResize) {
    showPanel();
    window().liveResize(PaperLayout::panelFrame({570, 435, 900, 620}));
    EXPECT_EQ(app->presenter().rememberedSize(), (platform::Size{900 + 352, 620 + 464}));
    EXPECT_EQ(sim.defaults().values.at("contentWidth"), 900.0);
    EXPECT_EQ(sim.defaults().values.at("contentHeight"), 620.0);

    Point corner{paper().maxX(), paper().minY()};
    window().drag(corner, {{corner.x - 100, corner.y + 20}});
    EXPECT_EQ(sim.defaults().values.at("contentWidth"), 800.0);
    EXPECT_EQ(sim.defaults().values.at("contentHeight"), 600.0);
}

TEST_F(PanelPlacementTest, DragHandleHoverIsToldToThePage) {
    showPanel();
    Point handle{paper().midX(), paper().maxY() - 10};
    sim.pointer().at = handle;
    window().movePointer(handle);
    // Over the paper just above the handle: inside the expanded handle's new tracking area.
    window().movePointer({handle.x, handle.y + 20});
    sim.pointer().at = {900, 800};
    window().movePointer({900, 800});
    EXPECT_EQ(calls("window.zenMirl.setDragHover("),
              (std::vector<std::string>{"window.zenMirl.setDragHover(true)",
                                        "window.zenMirl.setDragHover(false)"}));
}

TEST_F(SummonSmokeTest, PanelStateWritesNoSetting) {
    app->presenter().show({screen(), true, "manual"});
    Point handle{paper().midX(), paper().maxY() - 10};
    window().drag(handle, {{handle.x - 100, handle.y - 100}});
    app->increaseFont();
    app->summoner().setShortcut(1, false);
    app->presenter().minimize();
    window().restoreFromTaskBar();
    app->presenter().maximize();
    app->presenter().hide(HideMode::immediate);
    EXPECT_TRUE(sim.defaults().writes.empty());
    EXPECT_EQ(sim.application().activationPolicy(), platform::ActivationPolicy::accessory);
}

} // namespace
} // namespace zenmirl::testing
