// The trigger marker, the 60-second trigger test with its report, and the native side of the first-run
// guide, on the simulated platform.
#include "Zenmirl/common/TriggerStrip.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/summon/InputMonitor.hpp"
#include "Zenmirl/summon/Summoner.hpp"
#include "tests/app/AppFixture.hpp"

#include <gmock/gmock.h>

namespace zenmirl::testing {
namespace {

namespace sim = platform::sim;
using nlohmann::json;
using platform::Rect;

// Prefix used to pick the guide calls out of the recorded page calls. Expected values append the
// argument list and the closing bracket, as in guideCall + "null, true)", so the comparison covers
// the exact text of the whole call.
const std::string guideCall = "window.zenMirl.configureGuide(";

class Guide : public AppFixture {
protected:
    // The panels made after the main one: the markers, oldest first.
    std::vector<std::shared_ptr<sim::SimPanel>> markers() const {
        return {sim.panels().begin() + 1, sim.panels().end()};
    }
    std::size_t visibleMarkers() const {
        std::size_t count = 0;
        for (const auto& marker : markers())
            count += marker->isVisible();
        return count;
    }
    std::filesystem::path reportFile() {
        return sim.paths().temporaryFolder() / "zenmirl-trigger-diagnostic.json";
    }
    // The report as the report queue has written it so far.
    json report() {
        settle();
        return json::parse(mirl::testing::readFile(reportFile()));
    }

    // Pointer events the tap delivers: away from the edge, or a push at the top edge `upward` points.
    void moves(int count) {
        platform::TapEvent away;
        away.type = platform::EventType::mouseMoved;
        away.location = {300, 380};
        for (int i = 0; i < count; ++i)
            sim.eventTaps().post(away);
    }
    void push(int upward) {
        platform::TapEvent edge;
        edge.type = platform::EventType::mouseMoved;
        edge.location = {960, 1080};
        edge.deltaY = -upward;
        sim.eventTaps().post(edge);
    }

    // Launched, page ready, library loaded.
    void running(std::vector<std::string> arguments = {}) {
        // The report is written below this folder, so it has to exist before a trigger test
        // starts. With "--trigger-test" that already happens inside this helper, once the page is
        // ready.
        std::filesystem::create_directories(sim.paths().temporaryFolder());
        launch(std::move(arguments));
        ready();
        settle();
    }
};

class GuideOrder : public Guide, public ::testing::WithParamInterface<bool> {};

// Page and store can finish in either order, and the guide needs both. With the page first, the
// call must wait for settle() to load the store; with the store first, the later ready() has to
// set it off.
TEST_P(GuideOrder, IsConfiguredOnceWhenTheLaterOfPageAndStoreBecomesReady) {
    bool pageFirst = GetParam();
    launch();
    if (pageFirst) {
        ready();
        EXPECT_TRUE(calls(guideCall).empty()) << "the store is still loading";
        settle();
    } else {
        settle();
        ready();
        settle();
    }
    // Nothing is stored under "onboarding" and there was no earlier launch, so the progress is
    // null and the user counts as new. Comparing the whole vector also rules out a second call.
    EXPECT_EQ(calls(guideCall), std::vector<std::string>{guideCall + "null, true)"});

    // A reloaded page reports ready again; the guide stays configured.
    ready();
    settle();
    EXPECT_EQ(calls(guideCall).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, GuideOrder, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "PageFirst" : "StoreFirst"; });

// One stored state and the arguments the page should get for it. An empty onboarding leaves the
// key unset, which differs from storing a value of the wrong kind; expected holds both arguments
// without the closing bracket.
struct StoredGuide {
    const char* name;
    std::optional<json> onboarding;
    bool launchedBefore;
    bool recoveryFile;
    std::string expected;
};

// Expected text is made with progress.dump(), which is compact and sorts the keys:
// {"demoID":"d","done":false,"step":3,"waiting":true}. The order written here therefore does not
// matter.
const json progress = {{"step", 3}, {"done", false}, {"demoID", "d"}, {"waiting", true}};

class GuideProgress : public Guide, public ::testing::WithParamInterface<StoredGuide> {};

// The stored values and the recovery file are put in place before running(), because the guide is
// configured during that call and later changes would come too late for it.
TEST_P(GuideProgress, HandsThePageTheStoredProgressAndWhetherTheUserIsNew) {
    const StoredGuide& c = GetParam();
    if (c.onboarding)
        sim.defaults().values["onboarding"] = *c.onboarding;
    if (c.launchedBefore)
        sim.defaults().values["hasLaunched"] = true;
    if (c.recoveryFile)
        writeRecovery(
            R"({"notes":[{"id":"a","text":"x","closed":false,"generation":1}],"activeID":"a","importedVersions":[]})");
    running();
    EXPECT_EQ(calls(guideCall), std::vector<std::string>{guideCall + c.expected + ")"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuideProgress,
    ::testing::Values(StoredGuide{"FirstLaunch", std::nullopt, false, false, "null, true"},
                      StoredGuide{"ReturningWithProgress", progress, true, true, progress.dump() + ", false"},
                      StoredGuide{"RecoveryFileWithoutLaunchFlag", std::nullopt, false, true, "null, false"},
                      StoredGuide{"LaunchedBeforeWithoutFile", std::nullopt, true, false, "null, false"},
                      StoredGuide{"ProgressThatIsNoDictionary", json("step 3"), true, false, "null, false"},
                      StoredGuide{"ProgressWithBrokenText", json{{"demoID", "\xff"}}, true, false,
                                  "null, false"}),
    [](const auto& test) { return std::string(test.param.name); });

// Page and store both become ready here, the same two conditions that configure the guide in a
// normal launch, so the missing call is due to the argument.
TEST_F(Guide, SmokeModeConfiguresNoGuide) {
    launch({"--smoke-test"});
    ready();
    settle();
    EXPECT_TRUE(calls(guideCall).empty());
}

TEST_F(Guide, MarkerCoversTheStripOfTheScreenUnderThePointerForThreeSeconds) {
    sim.screens().list.push_back(sim::SimScreens::make({1920, 0, 1280, 800}, 2, "Second"));
    running();
    sim.pointer().at = {2500, 400};
    app->summoner().showGuide();

    ASSERT_EQ(markers().size(), 1u);
    const auto& marker = *markers().front();
    Rect strip = TriggerStrip::rect(sim.screens().list[1]);
    EXPECT_EQ(marker.frame(), (Rect{strip.minX(), strip.minY() - 3, strip.width(), 5}));
    EXPECT_EQ(marker.configuration.level, 1000);
    EXPECT_EQ(marker.configuration.background, platform::PanelBackground::systemGreen);
    EXPECT_FALSE(marker.configuration.opaque);
    EXPECT_FALSE(marker.configuration.hidesOnDeactivate);
    EXPECT_TRUE(marker.ignoresMouseEvents());
    EXPECT_EQ(marker.configuration.collectionBehavior, platform::CollectionBehavior::canJoinAllSpaces |
                                                           platform::CollectionBehavior::fullScreenAuxiliary);
    EXPECT_TRUE(marker.isVisible());
    EXPECT_NE(sim.keyPanel(), &marker) << "the marker takes no focus";

    sim.advance(2.9);
    EXPECT_TRUE(marker.isVisible());
    sim.advance(0.2);
    EXPECT_FALSE(marker.isVisible());
}

TEST_F(Guide, MarkerOffScreenFallsBackToTheMainScreenAndNoScreenShowsNone) {
    running();
    sim.pointer().at = {-5000, -5000};
    app->summoner().showGuide();
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(markers().front()->frame().minY(), TriggerStrip::rect(sim.screens().list[0]).minY() - 3);

    sim.screens().list.clear();
    app->summoner().showGuide();
    EXPECT_EQ(markers().size(), 1u);
}

TEST_F(Guide, ANewerMarkerReplacesTheOlderAtOnceAndKeepsItsOwnTime) {
    running();
    app->summoner().startTriggerTest();
    sim.advance(10);
    app->summoner().showGuide();
    ASSERT_EQ(markers().size(), 2u);
    EXPECT_FALSE(markers()[0]->isVisible()) << "the test's 60-second marker goes at once";
    EXPECT_TRUE(markers()[1]->isVisible());
    sim.advance(3.1);
    EXPECT_EQ(visibleMarkers(), 0u);

    // The older marker's own timer does not touch the newer one.
    app->summoner().showGuide();
    app->summoner().presentGuide(10);
    sim.advance(3.1);
    EXPECT_EQ(visibleMarkers(), 1u);
    sim.advance(7);
    EXPECT_EQ(visibleMarkers(), 0u);
}

class GuidePractice : public Guide, public ::testing::WithParamInterface<std::string> {};

TEST_P(GuidePractice, HidesThePanelAtOnceAndForTheEdgeShowsTheMarkerForThirtySeconds) {
    running();
    // The panel has to be visible beforehand, or the check after the message would pass without
    // anything being hidden.
    ASSERT_TRUE(window().isVisible());
    post({{"type", "guidePractice"}, {"kind", GetParam()}});
    EXPECT_FALSE(window().isVisible());
    // Practising the shortcut needs no place on the screen to aim at, so that kind ends here with
    // no marker made.
    if (GetParam() != "edge") {
        EXPECT_TRUE(markers().empty());
        return;
    }
    ASSERT_EQ(markers().size(), 1u);
    sim.advance(29.9);
    EXPECT_TRUE(markers().back()->isVisible());
    sim.advance(0.2);
    EXPECT_FALSE(markers().back()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Kinds, GuidePractice, ::testing::Values("edge", "shortcut"));

TEST_F(Guide, TriggerTestWithoutPermissionReportsNoTapAndZeroCounters) {
    sim.screens().list.push_back(sim::SimScreens::make({1920, 0, 1280, 800}, 2, "Second"));
    running();
    // A first test counts something, and the panel hides once.
    app->summoner().startTriggerTest();
    moves(2);
    push(3);
    sim.advance(1);
    ASSERT_GT(app->summoner().counts().mouseEvents, 0);
    sim.workspace().sleep();
    sim.eventTaps().permission = false;
    sim.pointer().at = {100.5, 200};
    app->summoner().startTriggerTest();

    json written = report();
    EXPECT_FALSE(written["listenPermission"]);
    EXPECT_FALSE(written["tapEnabled"]);
    for (const char* counter : {"mouseEvents", "edgeEvents", "edgeUpwardTotal", "triggerCount", "hideCount"})
        EXPECT_EQ(written[counter], 0) << counter;
    EXPECT_EQ(written["lastUpwardDelta"], 3) << "the last delta is kept";
    EXPECT_TRUE(written["guideVisible"]);
    EXPECT_EQ(written["pointer"], (json{{"x", 100.5}, {"y", 200}}));
    ASSERT_EQ(written["triggerAreas"].size(), 2u);
    Rect second = TriggerStrip::rect(sim.screens().list[1]);
    EXPECT_EQ(written["triggerAreas"][1], (json{{"screen", "Second"},
                                                {"x", second.minX()},
                                                {"y", second.minY()},
                                                {"width", second.width()},
                                                {"height", second.height()}}));
    EXPECT_THAT(written["updatedAt"].get<std::string>(),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
    EXPECT_EQ(written["lastGenieStats"], json::object()) << "no genie run yet";
    EXPECT_EQ(written["lastGenieStats"], app->presenter().lastGenieStats());
}

TEST_F(Guide, TriggerTestRewritesTheReportAtMostEveryFifthOfASecondForSixtySeconds) {
    running();
    app->summoner().startTriggerTest();
    EXPECT_TRUE(report()["tapEnabled"]);
    EXPECT_TRUE(app->summoner().monitor().running());
    sim.advance(0.5);
    EXPECT_FALSE(window().isVisible()) << "the panel hides for the test";
    EXPECT_EQ(report()["hideCount"], 1);

    app->summoner().startTriggerTest();
    moves(7);
    sim.advance(0.15);
    EXPECT_EQ(report()["mouseEvents"], 0) << "too soon for a rewrite";
    sim.advance(0.1);
    EXPECT_EQ(report()["mouseEvents"], 7);

    sim.advance(60);
    moves(99);
    sim.advance(1);
    EXPECT_EQ(report()["mouseEvents"], 7) << "the file keeps its last content";

    // Starting it again resets the counters and runs another 60 seconds.
    app->summoner().startTriggerTest();
    EXPECT_EQ(report()["mouseEvents"], 0);
    moves(3);
    sim.advance(59);
    EXPECT_EQ(report()["mouseEvents"], 3);
}

class TriggerTestFlag : public Guide, public ::testing::WithParamInterface<bool> {};

// Nothing here calls startTriggerTest(), so the report and the running state can come from the
// launch argument alone.
TEST_P(TriggerTestFlag, StartsTheTestWhenThePageIsReady) {
    bool flag = GetParam();
    running(flag ? std::vector<std::string>{"--trigger-test"} : std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(reportFile()), flag);
    EXPECT_EQ(app->summoner().isTriggerTestRunning(), flag);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithout, TriggerTestFlag, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Given" : "Absent"; });

TEST_F(Guide, TheReportIsWrittenOnTheReportQueueNeverOnTheMainThread) {
    running();
    app->summoner().startTriggerTest();
    sim.advance(0.5);
    EXPECT_FALSE(std::filesystem::exists(reportFile())) << "the main thread wrote it";
    EXPECT_GT(sim.serialQueue("local.zenmirl.reports").drain(), 0u);
    EXPECT_TRUE(report()["tapEnabled"]);
}

TEST_F(Guide, AnUnwritableTemporaryFolderLeavesTheTestRunning) {
    launch();
    ready();
    settle();
    mirl::testing::writeFile(temp.path() / "tmp", "a file where the folder should be");
    app->summoner().startTriggerTest();
    EXPECT_TRUE(app->summoner().isTriggerTestRunning());
    sim.advance(0.5);
    EXPECT_TRUE(std::filesystem::is_regular_file(temp.path() / "tmp"));
}

} // namespace
} // namespace zenmirl::testing
