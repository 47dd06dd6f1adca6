// The launch sequence: settings with their malformed-value rules, the single-instance hand-over, the
// panel as built, a missing editor page, and the lifecycle handlers.
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/summon/InputMonitor.hpp"
#include "Zenmirl/summon/Summoner.hpp"
#include "tests/app/AppFixture.hpp"

#include <set>

namespace zenmirl::testing {
namespace {

using nlohmann::json;

// The tests plant settings, permissions or running copies in the simulated platform first, because
// the launch reads them, and then inspect what the delegate built there.
class Launch : public AppFixture {};

// Each row is a complete launch of its own. A value of the wrong type falls back to the default,
// while a number outside its range is either refused or clamped, depending on the setting.
TEST_F(Launch, SettingsAreReadWithTheirMalformedValueRules) {
    struct Case {
        const char* name;
        json settings;
        // Called after the launch has run, with the delegate that read the row's settings.
        std::function<void(const AppDelegate&)> check;
    };
    // The helpers return a check that outlives their own call, so the expected values are captured
    // by copy; a reference to the parameters would dangle by the time the loop runs the check.
    auto size = [](double w, double h) {
        return [=](const AppDelegate& a) {
            EXPECT_EQ(a.presenter().rememberedSize(), (platform::Size{w, h}));
        };
    };
    auto font = [](int f) { return [=](const AppDelegate& a) { EXPECT_EQ(a.fontSize(), f); }; };
    auto durations = [](int show, int hide) {
        return [=](const AppDelegate& a) {
            EXPECT_EQ(a.presenter().showAnimationMs(), show);
            EXPECT_EQ(a.presenter().hideAnimationMs(), hide);
        };
    };
    auto groups = [](std::set<int> g) {
        return [=](const AppDelegate& a) { EXPECT_EQ(a.summoner().enabledShortcuts(), g); };
    };
    // Sizes are stored for the paper and remembered for the panel, which adds 352 points across
    // and 464 down: 500 x 300 becomes 852 x 764. The earlier keys also lose 64 and 70 first, so
    // 864 x 590 gives 800 x 520 and then 1152 x 984. A font size outside 10 to 36 falls back to
    // 14, whereas durations are clamped to 0 to 10000. Shortcut groups drop unknown numbers one by
    // one, but a single string in the list discards the whole list for the default.
    const Case cases[] = {
        {"nothing stored", json::object(), size(1132, 984)},
        {"a stored paper", {{"contentWidth", 500}, {"contentHeight", 300}}, size(852, 764)},
        {"a paper too narrow", {{"contentWidth", 300}, {"contentHeight", 300}}, size(1132, 984)},
        {"a paper too low", {{"contentWidth", 500}, {"contentHeight", 199.5}}, size(1132, 984)},
        {"the earlier keys", {{"paperWidth", 864}, {"paperHeight", 590}}, size(1152, 984)},
        {"the earlier keys are ignored beside a width",
         {{"contentWidth", 400}, {"contentHeight", 250}, {"paperWidth", 864}, {"paperHeight", 590}},
         size(752, 714)},
        {"a paper stored as text", {{"contentWidth", "500"}, {"contentHeight", 300}}, size(1132, 984)},
        {"font 9", {{"editorFontSize", 9}}, font(14)},
        {"font 37", {{"editorFontSize", 37}}, font(14)},
        {"font 10", {{"editorFontSize", 10}}, font(10)},
        {"font 36", {{"editorFontSize", 36}}, font(36)},
        {"font as text", {{"editorFontSize", "20"}}, font(14)},
        {"durations clamped", {{"showAnimationMs", -5}, {"hideAnimationMs", 20000}}, durations(0, 10000)},
        {"durations not integers",
         {{"showAnimationMs", "300"}, {"hideAnimationMs", 12.5}},
         durations(200, 200)},
        {"a duration beyond 64 bits", {{"showAnimationMs", 18446744073709551615u}}, durations(10000, 200)},
        {"a new user's double tap: Ctrl and Alt, not Super", json::object(), groups({0, 1})},
        {"Super turned on", {{"doubleTapShortcutGroups", {0, 1, 2}}}, groups({0, 1, 2})},
        {"groups with outsiders", {{"doubleTapShortcutGroups", {2, 5, -1}}}, groups({2})},
        {"no groups", {{"doubleTapShortcutGroups", json::array()}}, groups({})},
        {"groups with a string", {{"doubleTapShortcutGroups", {1, "x"}}}, groups({0, 1})},
        {"groups not an array", {{"doubleTapShortcutGroups", 1}}, groups({0, 1})},
        {"animations disabled",
         {{"animationsDisabled", true}},
         [](const AppDelegate& a) { EXPECT_TRUE(a.presenter().animationsDisabled()); }},
        {"animations disabled as text",
         {{"animationsDisabled", "true"}},
         [](const AppDelegate& a) { EXPECT_FALSE(a.presenter().animationsDisabled()); }},
        {"positions",
         {{"windowPositions", {{"1", {{"x", 0.25}, {"y", 1}}}, {"Other", {{"x", 1}}}}}},
         [](const AppDelegate& a) {
             // A position may hold just one axis: "Other" comes back with its x alone, and no y is
             // made up for it.
             EXPECT_EQ(a.presenter().savedPositions(),
                       (std::map<std::string, std::map<std::string, double>>{{"1", {{"x", 0.25}, {"y", 1}}},
                                                                             {"Other", {{"x", 1}}}}));
         }},
        {"positions out of range are clamped",
         {{"windowPositions", {{"1", {{"x", 7}, {"y", -2}}}}}},
         [](const AppDelegate& a) {
             // Each axis is clamped by itself to the range 0 to 1, so x 7 becomes 1 and y -2
             // becomes 0.
             EXPECT_EQ(a.presenter().savedPositions(),
                       (std::map<std::string, std::map<std::string, double>>{{"1", {{"x", 1}, {"y", 0}}}}));
         }},
        {"positions of another shape",
         {{"windowPositions", {{"1", {{"x", "left"}}}}}},
         [](const AppDelegate& a) { EXPECT_TRUE(a.presenter().savedPositions().empty()); }},
        {"positions as a list",
         {{"windowPositions", {1, 2}}},
         [](const AppDelegate& a) { EXPECT_TRUE(a.presenter().savedPositions().empty()); }},
        {"the last screen",
         {{"lastWindowScreen", "2"}},
         [](const AppDelegate& a) { EXPECT_EQ(a.presenter().lastWindowScreen(), "2"); }},
        {"the last screen as a number",
         {{"lastWindowScreen", 2}},
         [](const AppDelegate& a) { EXPECT_FALSE(a.presenter().lastWindowScreen().has_value()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new platform in its own folder for every row keeps the settings of one case from
        // reaching the next.
        platform::sim::SimPlatform fresh(temp.path() / c.name);
        // The editor page must be found even though these checks never look at it, because a
        // launch without it stops the process.
        fresh.application().setResourcesFolder(temp.path() / "resources");
        fresh.application().setArguments({"zenmirl", "--background"});
        // The settings go in before the delegate exists, so they are there whether it reads them
        // in its constructor or during the launch.
        for (const auto& [key, value] : c.settings.items())
            fresh.defaults().values[key] = value;
        auto delegate = std::make_shared<AppDelegate>(fresh);
        fresh.application().setDelegate(delegate);
        fresh.application().run();
        c.check(*delegate);
        // The name is a plain character pointer; making one side a string compares the text
        // instead of the addresses.
        if (c.name == std::string("a stored paper")) {
            EXPECT_EQ(fresh.panels().at(0)->frame().size, (platform::Size{852, 764}))
                << "the panel is built that size";
        }
    }
}

TEST_F(Launch, APanelIsBuiltWithItsWebViewAndThePageIsLoaded) {
    launch();
    // Stops here when there is no panel, since the lines below read the first one.
    ASSERT_EQ(sim.panels().size(), 1u);
    const auto& configuration = window().configuration;
    EXPECT_EQ(configuration.styleMask, 142u);
    EXPECT_EQ(configuration.level, platform::WindowLevel::floating);
    EXPECT_EQ(configuration.collectionBehavior, 257u);
    // The smallest panel is the smallest paper plus its margins: 712 - 352 = 360 wide and 664 -
    // 464 = 200 high. This is why a stored paper 300 wide or 199.5 high is refused in the settings
    // test.
    EXPECT_EQ(configuration.minSize, (platform::Size{712, 664}));
    EXPECT_EQ(configuration.title, "Zenmirl");
    EXPECT_FALSE(configuration.opaque);
    EXPECT_FALSE(configuration.hasShadow);
    // The backend cuts the panel to the paper (where nothing composites): 176 points of margin at
    // the sides and the top, 288 below.
    EXPECT_EQ(configuration.paperRect, (platform::Rect{176, 288, 1132 - 352, 984 - 464}));
    EXPECT_FALSE(window().isVisible()) << "showing is not part of the launch";
    EXPECT_EQ(window().webView, sim.webViews().at(0));
    EXPECT_EQ(page().configuration.messageHandlerName, "zenMirl");
    EXPECT_FALSE(page().configuration.drawsBackground);
    EXPECT_EQ(page().loadedFile, temp.path() / "resources" / "Editor" / "index.html");
    // Read access covers the folder and not just the page, so the page can load the files that lie
    // beside it.
    EXPECT_EQ(page().readAccessFolder, temp.path() / "resources" / "Editor");
    EXPECT_NE(window().contentView(), nullptr);
    // The comparison is with the whole history, so the policy must be set once and to nothing else
    // in between.
    EXPECT_EQ(sim.application().policyChanges(),
              std::vector<platform::ActivationPolicy>{platform::ActivationPolicy::accessory});
    // Without an appearance argument none is forced; the launch with --dark is the counterpart.
    EXPECT_FALSE(sim.application().appearance().has_value());
}

TEST_F(Launch, TheQueuesAreSerialWithTheirLabels) {
    launch();
    // The queues are told apart below by the order in which they were created, so a new queue
    // created earlier would shift the indices.
    ASSERT_EQ(sim.serialQueues().size(), 3u);
    EXPECT_EQ(sim.serialQueues()[0]->label(), "local.zenmirl.storage");
    EXPECT_EQ(sim.serialQueues()[1]->label(), "local.zenmirl.cloud");
    EXPECT_EQ(sim.serialQueues()[2]->label(), "local.zenmirl.reports");
    for (const auto& queue : sim.serialQueues())
        EXPECT_EQ(queue->qualityOfService(), platform::QualityOfService::utility);
}

TEST_F(Launch, TheTriggersTimersAndObserversAreInstalled) {
    launch({"--dark"});
    EXPECT_EQ(sim.application().appearance(), platform::Appearance::dark);
    ASSERT_NE(sim.eventTaps().live(), nullptr);
    EXPECT_TRUE(sim.eventTaps().live()->isEnabled());
    // Before settling only the frame timer exists. The list is fetched again further down because
    // the second timer is added by work that is still queued at this point.
    auto timers = sim.mainQueue().timers();
    ASSERT_EQ(timers.size(), 1u) << "the sync timer waits for the library";
    EXPECT_DOUBLE_EQ(timers[0].interval, 1.0 / 30);
    EXPECT_EQ(timers[0].mode, platform::RunLoopMode::common);
    EXPECT_TRUE(sim.screens().hasChangeHandler());
    EXPECT_TRUE(sim.workspace().hasSleepHandlers());
    // Runs the queued work, after which the two-second timer joins the list behind the first one.
    settle();
    timers = sim.mainQueue().timers();
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_DOUBLE_EQ(timers[1].interval, 2);
    EXPECT_EQ(timers[1].mode, platform::RunLoopMode::defaultMode);
}

TEST_F(Launch, ASecondCopyHandsOverToTheRunningOneAndBuildsNothing) {
    // The other copy has to be registered before the launch, which is when the delegate looks for
    // it.
    sim.application().addRunningCopy(77, std::string("zenmirl-instance:primary"));
    launch();
    EXPECT_EQ(sim.workspace().openedURLs, std::vector<std::string>{"zenmirl-instance:primary"});
    EXPECT_TRUE(sim.application().terminated());
    EXPECT_TRUE(sim.panels().empty());
    EXPECT_EQ(storage().pending(), 0u) << "no storage was opened";
}

TEST_F(Launch, ARunningCopyWithoutAnAddressIsNoReasonToQuit) {
    // Without an address there is nothing to open and so no way to hand over; this copy therefore
    // goes on and builds its panel.
    sim.application().addRunningCopy(77, std::nullopt);
    launch();
    EXPECT_FALSE(sim.application().terminated());
    EXPECT_EQ(sim.panels().size(), 1u);
}

TEST_F(Launch, AMissingEditorPageStopsTheProcess) {
    std::filesystem::remove(temp.path() / "resources" / "Editor" / "index.html");
    sim.application().setArguments({"zenmirl"});
    app = std::make_shared<AppDelegate>(sim);
    sim.application().setDelegate(app);
    try {
        // The simulation turns a fatal stop into an exception, so the message can be read here
        // instead of the test process ending.
        sim.application().run();
        FAIL() << "the launch went on";
    } catch (const platform::sim::SimFatal& fatal) {
        EXPECT_STREQ(fatal.what(),
                     "Missing bundled editor. Build the application tree with scripts/build.sh.");
    }
}

TEST_F(Launch, NoApplicationDataFolderStopsTheProcessAtOnce) {
    sim.paths().hasApplicationSupport = false;
    // The constructor alone must throw; the application is never run here.
    EXPECT_THROW(AppDelegate delegate(sim), platform::sim::SimFatal);
}

TEST_F(Launch, BecomingActiveRetriesTheTapOnceTheMonitorIsWired) {
    // Without the permission no tap comes up at launch. Granting it later changes nothing by
    // itself: the tap appears when the application becomes active.
    sim.eventTaps().permission = false;
    launch();
    EXPECT_EQ(sim.eventTaps().live(), nullptr);
    sim.eventTaps().permission = true;
    sim.application().becomeActive();
    EXPECT_NE(sim.eventTaps().live(), nullptr);
}

TEST_F(Launch, TerminationStoresThePanelPlaceStopsEverythingAndWaitsForTheDisk) {
    launch();
    ready();
    settle();
    ASSERT_TRUE(window().isVisible());
    // Fetched before the termination so that the same tap can still be asked afterwards whether it
    // is valid.
    auto tap = sim.eventTaps().live();
    sim.application().terminate();
    EXPECT_TRUE(sim.mainQueue().timers().empty());
    EXPECT_FALSE(tap->isValid());
    // One synchronous call on the storage queue is what makes termination wait: on a serial queue
    // it returns only after the work queued before it.
    EXPECT_EQ(storage().syncCalls(), 1u);
    EXPECT_EQ(sim.defaults().values.count("contentWidth"), 1u);
    EXPECT_EQ(sim.defaults().values.count("windowPositions"), 1u);
    EXPECT_FALSE(app->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(Launch, DelegateCallbacksDoNothingOnceTheDelegateIsGone) {
    launch();
    ready();
    settle();
    std::weak_ptr<AppDelegate> weak = app;
    app.reset();
    sim.application().setDelegate({});
    ASSERT_TRUE(weak.expired());
    sim.advance(5);
    sim.eventTaps().post({platform::EventType::mouseMoved, {10, 1070}, 0, -5, 0, 0});
    sim.screens().change(sim.screens().list);
    sim.workspace().sleep();
    settle();
}

} // namespace
} // namespace zenmirl::testing
