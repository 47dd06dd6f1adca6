// The status item: made on its first show and kept, its menu, and how the application menu's toggle,
// the stored setting and the page follow every request to show or hide it.
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/summon/Summoner.hpp"
#include "tests/app/AppFixture.hpp"

#include <functional>

namespace zenmirl::testing {
namespace {

using nlohmann::json;
using platform::MenuItem;
using platform::sim::SimStatusItem;

class StatusItem : public AppFixture {
protected:
    // Requires that an item has been made; before the first show at(0) throws.
    SimStatusItem& item() { return *sim.statusItems().at(0); }
    std::shared_ptr<MenuItem> statusMenuItem(const std::string& title) {
        for (const auto& candidate : item().menu->items())
            if (candidate->title() == title)
                return candidate;
        // Throwing names the missing title in the failure, where a null pointer would crash at the
        // caller's perform().
        throw std::runtime_error("no status-menu item " + title);
    }
    void chooseToggle() { app->statusToggle()->perform(sim.application()); }
    std::vector<std::string> iconCalls() const {
        return sim.webViews().at(0)->scriptsStartingWith("window.zenMirl.statusIcon(");
    }
    // Looks at the stored values directly. No value means that the setting was never written,
    // which the tests tell apart from a stored false.
    std::optional<json> stored() {
        auto value = sim.defaults().values.find("showStatusIcon");
        return value == sim.defaults().values.end() ? std::nullopt : std::optional<json>(value->second);
    }
};

TEST_F(StatusItem, FirstLaunchHasNoIconAndTellsThePageItIsOff) {
    launch({"--background"});
    ready();
    settle();
    EXPECT_TRUE(sim.statusItems().empty());
    ASSERT_NE(app->statusToggle(), nullptr);
    EXPECT_FALSE(app->statusToggle()->isOn());
    // The first argument says whether the icon is on, the second whether the desktop has a place
    // to show it.
    EXPECT_EQ(iconCalls(), std::vector<std::string>{"window.zenMirl.statusIcon(false,true)"});
    // Launching must not write the default, or "never set" could no longer be told from "turned
    // off".
    EXPECT_FALSE(stored());
}

TEST_F(StatusItem, TheToggleShowsTheIconTheStatusMenuHidesItAndOneItemIsReused) {
    std::filesystem::path icon = temp.path() / "resources" / "StatusIcon.png";
    mirl::testing::writeFile(icon, "png");
    start();

    chooseToggle();
    ASSERT_EQ(sim.statusItems().size(), 1u);
    EXPECT_TRUE(item().visible);
    EXPECT_TRUE(app->statusToggle()->isOn());
    EXPECT_EQ(stored(), json(true));
    EXPECT_EQ(item().toolTip, "Zenmirl");
    EXPECT_EQ(item().image, icon);
    EXPECT_EQ(item().imageSize.width, 18);
    EXPECT_EQ(item().imageSize.height, 18);
    EXPECT_TRUE(item().templateImage);

    statusMenuItem("隐藏托盘图标")->perform(sim.application());
    EXPECT_FALSE(item().visible);
    EXPECT_FALSE(app->statusToggle()->isOn());
    EXPECT_EQ(stored(), json(false));

    chooseToggle();
    EXPECT_EQ(sim.statusItems().size(), 1u) << "showing again reuses the hidden item";
    EXPECT_TRUE(item().visible);
    EXPECT_EQ(app->statusItem().get(), &item());
    EXPECT_EQ(iconCalls(), (std::vector<std::string>{"window.zenMirl.statusIcon(true,true)",
                                                     "window.zenMirl.statusIcon(false,true)",
                                                     "window.zenMirl.statusIcon(true,true)"}));
}

TEST_F(StatusItem, ThePageLearnsWhenTheDesktopHasNoTrayToShowTheIconIn) {
    // Without a tray the request is still honoured and reported as on; the second argument alone
    // tells the page that nothing can be seen.
    sim.workspace().statusArea = false;
    start();
    chooseToggle();
    EXPECT_EQ(iconCalls(), std::vector<std::string>{"window.zenMirl.statusIcon(true,false)"});
    sim.workspace().statusArea = true;
    // This click turns the icon off while the tray is back, so the answer changes in both
    // arguments.
    chooseToggle();
    EXPECT_EQ(iconCalls().back(), "window.zenMirl.statusIcon(false,true)") << "asked again at each change";
}

// A missing picture must not stop the item from appearing, because its menu is still needed.
TEST_F(StatusItem, WithoutTheIconResourceTheItemHasNoImage) {
    start();
    chooseToggle();
    EXPECT_TRUE(item().visible);
    EXPECT_EQ(item().image, std::nullopt);
}

// A stored value of showStatusIcon and whether the icon shows at launch.
struct StoredSetting {
    std::string name;
    // No value leaves the key out of the settings altogether, which is a different case from a
    // stored false.
    std::optional<json> stored;
    bool shown;
};

class StoredStatusIcon : public StatusItem, public ::testing::WithParamInterface<StoredSetting> {};

TEST_P(StoredStatusIcon, ShowsTheIconAtLaunchBeforeThePageIsReady) {
    const auto& c = GetParam();
    if (c.stored)
        sim.defaults().values["showStatusIcon"] = *c.stored;
    launch({"--background"});
    // The test for emptiness has to come first, since item() throws when no item was made. An item
    // that exists but is hidden would count as not shown too.
    EXPECT_EQ(!sim.statusItems().empty() && item().visible, c.shown);
    EXPECT_EQ(app->statusToggle()->isOn(), c.shown);
    EXPECT_TRUE(iconCalls().empty()) << "nothing reaches a page not yet ready";
    ready();
    settle();
    // Comparing the whole list shows that the state is sent once when the page becomes ready, not
    // repeated for the earlier launch.
    EXPECT_EQ(iconCalls(), std::vector<std::string>{std::string("window.zenMirl.statusIcon(") +
                                                    (c.shown ? "true" : "false") + ",true)"});
}

INSTANTIATE_TEST_SUITE_P(StatusItem, StoredStatusIcon,
                         ::testing::Values(StoredSetting{"NeverSet", std::nullopt, false},
                                           StoredSetting{"True", json(true), true},
                                           StoredSetting{"False", json(false), false},
                                           StoredSetting{"ANumber", json(1), false},
                                           StoredSetting{"AString", json("true"), false}),
                         [](const auto& test) { return test.param.name; });

TEST_F(StatusItem, ThePageMessageStoresAndAppliesItsBooleanAndCountsAnythingElseAsOff) {
    struct Case {
        const char* name;
        json body;
        bool shown;
    };
    // A true comes before each case that should end as off, so the change to off is seen to happen
    // and is not left over. The first row also creates the item that item() needs in the loop.
    const Case cases[] = {
        {"true", {{"type", "statusIcon"}, {"value", true}}, true},
        {"false", {{"type", "statusIcon"}, {"value", false}}, false},
        {"true again", {{"type", "statusIcon"}, {"value", true}}, true},
        {"a string", {{"type", "statusIcon"}, {"value", "true"}}, false},
        {"true once more", {{"type", "statusIcon"}, {"value", true}}, true},
        {"missing", {{"type", "statusIcon"}}, false},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        post(c.body);
        // What is stored is the boolean that was applied, not the message's value: the text "true"
        // leaves false behind.
        EXPECT_EQ(stored(), json(c.shown));
        EXPECT_EQ(item().visible, c.shown);
        EXPECT_EQ(app->statusToggle()->isOn(), c.shown);
        EXPECT_EQ(iconCalls().back(),
                  std::string("window.zenMirl.statusIcon(") + (c.shown ? "true" : "false") + ",true)");
    }
    EXPECT_EQ(sim.statusItems().size(), 1u);
}

TEST_F(StatusItem, TheStatusMenuHoldsItsItemsInOrderAndReachesTheirCommands) {
    // Without the permission the menu offers to enable the top trigger, and choosing that entry
    // can be seen as one permission request.
    sim.eventTaps().permission = false;
    start();
    chooseToggle();
    std::vector<std::string> titles;
    for (const auto& entry : item().menu->items()) {
        titles.push_back(entry->isSeparator() ? "-" : entry->title());
        EXPECT_EQ(entry->keyEquivalent(), "");
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"打开Zenmirl", "显示顶部触发位置", "启用顶部触发…", "-",
                                                "隐藏托盘图标", "退出Zenmirl"}));

    struct Case {
        const char* title;
        std::function<bool()> happened;
    };
    const Case cases[] = {
        {"打开Zenmirl", [&] { return window().isVisible(); }},
        {"显示顶部触发位置", [&] { return app->summoner().isGuideVisible(); }},
        {"启用顶部触发…", [&] { return sim.eventTaps().requests == 1; }},
        {"退出Zenmirl",
         [&] {
             // Quitting is checked by the action sent, which the simulation records without ending
             // the application. The list is compared whole, so the commands chosen before it must
             // not have sent any standard action.
             return sim.application().sentActions() ==
                        std::vector<platform::StandardAction>{platform::StandardAction::terminate} &&
                    !sim.application().terminated();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each effect must be absent beforehand, or the check after the click would prove nothing
        // about the command.
        ASSERT_FALSE(c.happened());
        EXPECT_TRUE(statusMenuItem(c.title)->perform(sim.application()));
        settle();
        EXPECT_TRUE(c.happened());
    }
}

TEST_F(StatusItem, OpeningTheStatusMenuHoldsThePanelAndRetriesTheEventTap) {
    sim.eventTaps().permission = false;
    start();
    chooseToggle();
    // The permission is granted while the application runs, and opening the menu is the next
    // occasion on which the event tap is tried again.
    sim.eventTaps().permission = true;
    item().menu->willOpen();
    // The presenter is told of the menu for as long as it is open, and the flag must fall again on
    // closing or the panel would stay held.
    EXPECT_TRUE(app->presenter().isMenuOpen());
    EXPECT_NE(sim.eventTaps().live(), nullptr);
    item().menu->didClose();
    EXPECT_FALSE(app->presenter().isMenuOpen());
}

TEST_F(StatusItem, SmokeModeIgnoresTheStoredSettingAndWritesNothing) {
    // Stored as on, so the empty list after the launch shows that the setting was passed over and
    // not just that it was off.
    sim.defaults().values["showStatusIcon"] = true;
    launch({"--smoke-test"});
    EXPECT_TRUE(sim.statusItems().empty());
    // On by the toggle, off by the page's message and on again by the toggle. Both ways of asking
    // are used, so neither may touch the settings in smoke mode.
    chooseToggle();
    post({{"type", "statusIcon"}, {"value", false}});
    chooseToggle();
    EXPECT_TRUE(sim.defaults().reads.empty());
    EXPECT_TRUE(sim.defaults().writes.empty());
    EXPECT_TRUE(item().visible) << "the icon itself still follows the requests";
}

} // namespace
} // namespace zenmirl::testing
