// The commands a later launch sends the running copy (--toggle, --show, --hide).
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "tests/app/SummonFixture.hpp"

namespace zenmirl::testing {
namespace {

using platform::ApplicationCommand;

// Delivers a command to the running application and then calls the fixture's finish(), so that the
// expectations look at the panel after the command has taken effect rather than midway.
class CommandTest : public SummonTest {
protected:
    void command(ApplicationCommand command) {
        sim.application().command(command);
        finish();
    }
};

// The second screen covers x 1920 to 3200, so a pointer at x 2500 is on it and the panel has to
// open there instead of on the first screen. A toggle shows the panel pinned and with the
// keyboard, and reports itself to the page as a shortcut.
TEST_F(CommandTest, ToggleShowsForTypingUnderThePointerAndHidesAgain) {
    sim.screens().list.push_back(
        {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, 0, std::nullopt, 2, "HDMI-1", 60});
    sim.pointer().at = {2500, 500};
    command(ApplicationCommand::toggle);
    ASSERT_TRUE(window().isVisible());
    EXPECT_TRUE(window().isKeyWindow());
    EXPECT_TRUE(app->presenter().isPinned());
    EXPECT_TRUE(platform::mouseInRect({paper().midX(), paper().midY()}, screen(1).frame));
    EXPECT_EQ(calls("window.zenMirl.guideShown(\"shortcut\")").size(), 1u);

    command(ApplicationCommand::toggle);
    EXPECT_FALSE(window().isVisible());
}

// Each command is sent twice, or to a panel already in that state. The single guideShown call,
// matched here whatever its reason, shows that the second show did not present the panel again.
TEST_F(CommandTest, ShowAndHideOnlyEverGoOneWay) {
    command(ApplicationCommand::hide);
    EXPECT_FALSE(window().isVisible());
    command(ApplicationCommand::show);
    command(ApplicationCommand::show);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(calls("window.zenMirl.guideShown(").size(), 1u);
    command(ApplicationCommand::hide);
    command(ApplicationCommand::hide);
    EXPECT_FALSE(window().isVisible());
}

// The panel starts visible but without the keyboard. The script log is cleared first, so the one
// focus() call and the absence of guideShown belong to the command alone: it takes the keyboard
// and pins, but neither moves the panel nor presents it again.
TEST_F(CommandTest, ShowOfAPanelThatCameByTheEdgeGivesItTheKeyboardWhereItIs) {
    showPanel(false);
    Rect placed = window().frame();
    ASSERT_FALSE(window().isKeyWindow());
    page().clearScripts();
    command(ApplicationCommand::show);
    EXPECT_TRUE(window().isKeyWindow());
    EXPECT_TRUE(app->presenter().isPinned());
    EXPECT_EQ(window().frame(), placed);
    EXPECT_TRUE(calls("window.zenMirl.guideShown(").empty());
    EXPECT_EQ(calls("window.zenMirl.focus()").size(), 1u);
}

struct EarlyCase {
    const char* name;
    std::vector<ApplicationCommand> commands;
    bool shownOnceReady;
};

class CommandBeforeReadyTest : public SummonBeforeReadyTest,
                               public ::testing::WithParamInterface<EarlyCase> {};

// Nothing may appear before ready(), even after settle() has run the queued work. The request is
// kept until then, and a hide that follows it drops it, so show then hide ends hidden.
TEST_P(CommandBeforeReadyTest, AShowWaitsForThePageAndALaterHideCancelsIt) {
    for (ApplicationCommand command : GetParam().commands)
        sim.application().command(command);
    settle();
    EXPECT_FALSE(window().isVisible());
    ready();
    finish();
    EXPECT_EQ(window().isVisible(), GetParam().shownOnceReady);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandBeforeReadyTest,
    ::testing::Values(EarlyCase{"toggle", {ApplicationCommand::toggle}, true},
                      EarlyCase{"show", {ApplicationCommand::show}, true},
                      EarlyCase{"showThenHide", {ApplicationCommand::show, ApplicationCommand::hide}, false}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace zenmirl::testing
