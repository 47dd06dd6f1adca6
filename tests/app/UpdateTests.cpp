// Software updates: the updater made and started once at launch, the checks the user asks for, and
// what the page is told about the version and automatic checks.
#include "Zenmirl/common/UpdateController.hpp"
#include "tests/app/AppFixture.hpp"

namespace zenmirl::testing {
namespace {

using nlohmann::json;
using platform::sim::SimUpdater;

// Runs the app on the simulated platform and checks both ends of the update feature: the state of
// the simulated updater and the updateSettings scripts sent to the page. A test launches the app,
// then drives it through page messages or the menu item. The helpers take the first updater, web
// view and menu entry by position, so the app must be launched before they are used, and updater()
// has nothing to return in smoke mode.
class Updates : public AppFixture {
protected:
    SimUpdater& updater() { return *sim.updaters().at(0); }
    std::vector<std::string> settingsCalls() const {
        return sim.webViews().at(0)->scriptsStartingWith("window.zenMirl.updateSettings(");
    }
    // Finds the item by position, first in the first menu, so moving it in the menu breaks the
    // tests that use it.
    std::shared_ptr<platform::MenuItem> checkItem() {
        return sim.application().mainMenu()->items().at(0)->submenu()->items().at(0);
    }
};

TEST_F(Updates, LaunchMakesOneUpdaterClearsAStoredFeedAndStartsIt) {
    launch({"--background"});
    ASSERT_EQ(sim.updaters().size(), 1u);
    EXPECT_EQ(updater().feedClears, 1);
    EXPECT_EQ(updater().starts, 1);
    // Stops the test here if no callback was set, because the next line calls it.
    ASSERT_TRUE(updater().allowedChannels);
    EXPECT_TRUE(updater().allowedChannels().empty()) << "only the default channel is offered";
    ASSERT_NE(app->updates(), nullptr);
    EXPECT_EQ(app->updates()->controller.get(), &updater());
}

TEST_F(Updates, ThePageLearnsTheVersionAsAJsonStringTheAutomaticFlagAndWhereUpdatesComeFrom) {
    struct Case {
        const char* name;
        std::optional<std::string> version;
        bool automatic;
        bool packageManager;
        const char* call;
    };
    const Case cases[] = {
        {"1.4, off", "1.4", false, false, R"(window.zenMirl.updateSettings("1.4",false,false))"},
        {"1.4, on", "1.4", true, false, R"(window.zenMirl.updateSettings("1.4",true,false))"},
        {"no version", std::nullopt, true, false, R"(window.zenMirl.updateSettings("?",true,false))"},
        {"quotes in the version", R"(2.0 "beta")", false, false,
         R"(window.zenMirl.updateSettings("2.0 \"beta\"",false,false))"},
        {"from the package manager", "1.4", false, true,
         R"(window.zenMirl.updateSettings("1.4",false,true))"},
    };
    sim.application().setShortVersionString("1.4");
    start();
    // The app is started once and its state changed under it, so each ready() must report the
    // values of that moment, not those of launch. With no version string the page gets "?".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.application().setShortVersionString(c.version);
        updater().automatic = c.automatic;
        updater().packageManager = c.packageManager;
        // Drops the calls of earlier cases, so the comparison below also proves that one ready()
        // makes exactly one call.
        page().clearScripts();
        ready();
        EXPECT_EQ(settingsCalls(), std::vector<std::string>{c.call});
    }
}

TEST_F(Updates, TheMenuItemAndThePageMessageAskForAUserInitiatedCheck) {
    start();
    ASSERT_EQ(checkItem()->title(), "检查更新…");
    EXPECT_TRUE(checkItem()->perform(sim.application()));
    EXPECT_EQ(updater().checks, 1);
    post({{"type", "checkUpdates"}});
    // The count goes from 1 to 2 because both routes reach the same updater.
    EXPECT_EQ(updater().checks, 2);
}

TEST_F(Updates, AutomaticChecksFollowABooleanAndAreReportedBack) {
    sim.application().setShortVersionString("1.4");
    start();
    struct Case {
        const char* name;
        json body;
        bool automatic;
        std::vector<std::string> reported;
    };
    // The order matters, as the flag carries over: "off" leaves it false, so a string "true" or a
    // number 1 taken as a boolean would show up as true. Ignored bodies also get no report.
    const Case cases[] = {
        {"off",
         {{"type", "automaticUpdates"}, {"value", false}},
         false,
         {R"(window.zenMirl.updateSettings("1.4",false,false))"}},
        {"a string", {{"type", "automaticUpdates"}, {"value", "true"}}, false, {}},
        {"a number", {{"type", "automaticUpdates"}, {"value", 1}}, false, {}},
        {"missing", {{"type", "automaticUpdates"}}, false, {}},
        {"on",
         {{"type", "automaticUpdates"}, {"value", true}},
         true,
         {R"(window.zenMirl.updateSettings("1.4",true,false))"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page().clearScripts();
        post(c.body);
        EXPECT_EQ(updater().automatic, c.automatic);
        EXPECT_EQ(settingsCalls(), c.reported);
    }
}

TEST_F(Updates, SmokeModeHasNoUpdaterAndTellsThePageAutomaticChecksAreOn) {
    sim.application().setShortVersionString("1.4");
    launch({"--smoke-test"});
    EXPECT_EQ(app->updates(), nullptr);
    EXPECT_TRUE(sim.updaters().empty());
    EXPECT_TRUE(checkItem()->perform(sim.application())) << "the command exists and does nothing";
    post({{"type", "checkUpdates"}});
    ready();
    post({{"type", "automaticUpdates"}, {"value", false}});
    // One call answers ready() and one the automaticUpdates message; both still say true, since
    // there is no updater to hold the false.
    EXPECT_EQ(settingsCalls(),
              std::vector<std::string>(2, R"(window.zenMirl.updateSettings("1.4",true,false))"));
}

} // namespace
} // namespace zenmirl::testing
