// The smoke self-test on the simulated platform: the fixed library, the page's checks and the native
// ones in the JSON report, the snapshot as PNG, the fold preview, and nothing stored.
#include "Zenmirl/storage/NoteStorage.hpp"
#include "tests/app/AppFixture.hpp"
#include "tests/app/SmokeCheckNames.hpp"

#include <gmock/gmock.h>

namespace zenmirl::testing {
namespace {

namespace sim = platform::sim;
using nlohmann::json;

// The first test compares script texts with this for equality, so it must match the application's
// call character for character. It is also what the tests hand to answer() to set the page's
// reply.
const std::string pageCall = "return await window.zenMirl.runSmokeTest()";

// Eight bytes make two pixels of four bytes each, the least that gives a PNG two different
// colours.
platform::Image twoPixels() {
    return {2, 1, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
}

class SelfTest : public AppFixture {
protected:
    std::filesystem::path output(const std::string& name) { return sim.paths().selfTestFolder() / name; }
    json report() { return json::parse(mirl::testing::readFile(output("zenmirl-smoke.json"))); }

    // The smoke run from launch until it has written its results; `stage` prepares the page before it
    // reports ready.
    void smokeRun(std::vector<std::string> extra = {}, const std::function<void()>& stage = {}) {
        std::filesystem::create_directories(sim.paths().selfTestFolder());
        sim.pointer().at = {960, 540};
        std::vector<std::string> arguments{"--smoke-test"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        launch(arguments);
        // The stage runs between launch and ready, so the page's answer and picture are in place
        // before the application can ask for them. An empty std::function would throw when called,
        // hence the test.
        if (stage)
            stage();
        ready();
        settle();
        // The page's checks start one second after the panel opens. The settle before this line
        // lets the panel open and the one after it lets the answer arrive and the files be
        // written.
        sim.advance(1.0);
        settle();
    }

    // The native checks that came out false.
    std::vector<std::string> failedChecks() {
        json written = report();
        std::vector<std::string> failed;
        // A missing key counts as failed, just like a false one. The contains() test comes first
        // because operator[] on a mutable json would insert a null under an unknown key. The
        // comparison is with a JSON boolean, so 1 or "true" does not pass either.
        for (const auto& key : smokeCheckNames)
            if (!written.contains(key) || written[key] != true)
                failed.push_back(key);
        return failed;
    }
};

TEST_F(SelfTest, WritesThePageResultsWithEveryNativeCheckPassedAndTheSnapshotThenQuits) {
    smokeRun({}, [this] {
        page().answer(pageCall, {json{{"pageEditorLoads", true}, {"pageFolds", false}}, std::nullopt});
        page().snapshot = twoPixels();
    });

    auto asked = std::find_if(page().scripts.begin(), page().scripts.end(),
                              [](const auto& script) { return script.text == pageCall; });
    ASSERT_NE(asked, page().scripts.end());
    EXPECT_TRUE(asked->async) << "an asynchronous call in the page's world";
    json written = report();
    EXPECT_EQ(written["pageEditorLoads"], true);
    EXPECT_EQ(written["pageFolds"], false) << "the page's own answer is kept as it came";
    EXPECT_THAT(failedChecks(), ::testing::IsEmpty());
    EXPECT_EQ(written.size(), smokeCheckNames.size() + 2);
    EXPECT_EQ(mirl::testing::readFile(output("zenmirl-smoke.json")), written.dump(2))
        << "sorted keys, pretty printed";

    std::string png = mirl::testing::readFile(output("zenmirl-smoke.png"));
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    EXPECT_TRUE(sim.application().terminated());
    EXPECT_TRUE(window().isVisible()) << "the last state shown is the open paper";
    EXPECT_FALSE(calls("window.zenMirl.animate(true, true)").empty());
}

// Reads are checked as well as writes, because a stored setting that reached the run could change
// its results from one machine to the next.
TEST_F(SelfTest, NothingIsReadFromOrWrittenToTheSettingsAndNoStoreIsOpened) {
    smokeRun();
    EXPECT_TRUE(sim.application().terminated());
    EXPECT_TRUE(sim.defaults().writes.empty()) << ::testing::PrintToString(sim.defaults().writes);
    EXPECT_TRUE(sim.defaults().reads.empty());
    EXPECT_FALSE(std::filesystem::exists(recoveryFile()));
    EXPECT_FALSE(app->storage().isReady());
}

struct PageAnswer {
    // GoogleTest appends this to the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    platform::ScriptResult result;
    json expectedError;
};

class SelfTestPageAnswer : public SelfTest, public ::testing::WithParamInterface<PageAnswer> {};

// An error text is passed on word for word, while a value that is not an object becomes "Invalid
// test response". Either way one entry joins the native checks, hence the size plus 1, and none of
// those checks is lost.
TEST_P(SelfTestPageAnswer, AFailedOrMalformedAnswerBecomesTheErrorEntryBesideTheNativeChecks) {
    smokeRun({}, [this] { page().answer(pageCall, GetParam().result); });
    json written = report();
    EXPECT_EQ(written["error"], GetParam().expectedError);
    EXPECT_EQ(written.size(), smokeCheckNames.size() + 1);
    EXPECT_THAT(failedChecks(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SelfTestPageAnswer,
    ::testing::Values(PageAnswer{"Failure",
                                 {std::nullopt, "TypeError: runSmokeTest is not a function"},
                                 "TypeError: runSmokeTest is not a function"},
                      PageAnswer{"Number", {json(5), std::nullopt}, "Invalid test response"},
                      PageAnswer{"Array", {json::array({true}), std::nullopt}, "Invalid test response"},
                      PageAnswer{"Undefined", {json(), std::nullopt}, "Invalid test response"}),
    [](const auto& test) { return std::string(test.param.name); });

// The steps of smokeRun() are spelled out here because the clock has to stop on the way: nothing
// is asked after 0.9 s, and exactly one call has been made once the full second is reached.
TEST_F(SelfTest, PageChecksRunOneSecondAfterThePanelOpens) {
    std::filesystem::create_directories(sim.paths().selfTestFolder());
    launch({"--smoke-test"});
    ready();
    settle();
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(page().scriptsStartingWith(pageCall).empty());
    sim.advance(0.9);
    EXPECT_TRUE(page().scriptsStartingWith(pageCall).empty());
    sim.advance(0.1);
    settle();
    EXPECT_EQ(page().scriptsStartingWith(pageCall).size(), 1u);
}

// A picture is supplied, so the missing PNG shows that no snapshot was requested and not that one
// failed. The fold preview also outranks --genie-test, which would otherwise end the run by
// quitting.
TEST_F(SelfTest, FoldPreviewStaysRunningWithoutASnapshotEvenWithTheRendererTest) {
    smokeRun({"--fold-preview", "--genie-test"}, [this] { page().snapshot = twoPixels(); });
    EXPECT_TRUE(std::filesystem::exists(output("zenmirl-smoke.json")));
    EXPECT_EQ(calls("window.zenMirl.previewFolds()").size(), 1u);
    EXPECT_TRUE(app->isPreviewingFolds());
    EXPECT_EQ(page().snapshots, 0);
    EXPECT_FALSE(std::filesystem::exists(output("zenmirl-smoke.png")));
    EXPECT_FALSE(sim.application().terminated());
}

// The snapshot is still requested once, as the count shows, but comes back without a picture. The
// run must treat that as the end of the step, or it would wait forever.
TEST_F(SelfTest, WithoutAPictureNoPngIsWrittenAndTheRunStillEnds) {
    smokeRun({}, [this] { page().snapshot.reset(); });
    EXPECT_EQ(page().snapshots, 1);
    EXPECT_FALSE(std::filesystem::exists(output("zenmirl-smoke.png")));
    EXPECT_TRUE(sim.application().terminated());
}

TEST_F(SelfTest, ReducedMotionExpectsTheShortDurations) {
    // Set before the launch so that the whole run sees it. Reduced motion caps the durations, so a
    // check that expected the full ones would come out false here.
    sim.workspace().reduceMotion = true;
    smokeRun();
    EXPECT_EQ(report()["customAnimationDurations"], true);
}

TEST_F(SelfTest, ThePanelReturnsToTheScreenItWasHiddenOnWithTwoScreens) {
    // The second screen starts at x 1920, to the right of the first, so returning to the wrong
    // screen would put the panel at visibly different coordinates.
    sim.screens().list.push_back(sim::SimScreens::make({1920, 0, 1280, 800}, 2, "Second"));
    smokeRun();
    EXPECT_THAT(failedChecks(), ::testing::IsEmpty());
}

// Two of the checks are reported as false and one is left out altogether, so a reader of the
// report has to treat a missing key as not passed, as failedChecks() does. The run must still
// reach its end without a screen.
TEST_F(SelfTest, NoScreenReportsTheChecksThatCannotRunAsFalse) {
    sim.screens().list.clear();
    smokeRun();
    json written = report();
    EXPECT_EQ(written["paperDragAvailable"], false);
    EXPECT_EQ(written["focusTestScreen"], false);
    EXPECT_FALSE(written.contains("maximizeUsesPaperBounds"));
    EXPECT_TRUE(sim.application().terminated());
}

TEST_F(SelfTest, OutputsReplaceALinkPlantedUnderTheirNamesInsteadOfWritingThroughIt) {
    std::filesystem::create_directories(sim.paths().selfTestFolder());
    auto victim = temp.path() / "victim";
    mirl::testing::writeFile(victim, "keep");
    for (const char* name : {"zenmirl-smoke.json", "zenmirl-smoke.png"})
        std::filesystem::create_symlink(victim, output(name));
    smokeRun({}, [this] { page().snapshot = twoPixels(); });
    EXPECT_EQ(mirl::testing::readFile(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(output("zenmirl-smoke.json")));
    EXPECT_FALSE(std::filesystem::is_symlink(output("zenmirl-smoke.png")));
}

TEST_F(SelfTest, TheGenieTestWithoutARendererReportsThatAndQuits) {
    smokeRun({"--genie-test"}, [this] { page().snapshot = twoPixels(); });
    EXPECT_EQ(mirl::testing::readFile(output("zenmirl-genie-test.json")),
              R"({"error":"OpenGL renderer unavailable"})");
    EXPECT_TRUE(std::filesystem::exists(output("zenmirl-smoke.png")));
    EXPECT_TRUE(sim.application().terminated());
}

// With a renderer: frames every 1/60 s and their GPU work done at once, until the application quits.
class GenieSelfTest : public SelfTest {
protected:
    // SetUp runs before the test body, so the device exists by the time smokeRun() launches the
    // application.
    void SetUp() override { sim.gpu = std::make_shared<sim::SimGpuDevice>(); }

    void runToTheEnd() {
        // The limit of 2000 frames is about 33 simulated seconds. A run that never quits therefore
        // leaves the loop and fails the caller's check for termination instead of hanging.
        for (int i = 0; i < 2000 && !sim.application().terminated(); ++i) {
            sim.advance(1.0 / 60);
            for (const auto& view : sim.gpu->views) {
                view->tick();
                view->completeFrames({false, 0, 0.001});
            }
            settle();
        }
    }
};

TEST_F(GenieSelfTest, RunsTwelveGeniesRendersTheTestFramesChecksCancellingAndReports) {
    smokeRun({"--genie-test", "--motion-frames"}, [this] { page().snapshot = twoPixels(); });
    runToTheEnd();
    ASSERT_TRUE(sim.application().terminated());
    json written = json::parse(mirl::testing::readFile(output("zenmirl-genie-test.json")));
    ASSERT_EQ(written["runs"].size(), 12u) << written.dump(2);
    for (std::size_t i = 0; i < 12; ++i) {
        const json& run = written["runs"][i];
        EXPECT_GT(run.value("frames", 0), 0) << i << run.dump();
        EXPECT_EQ(run["direction"], i % 2 == 0 ? "show" : "hide") << i;
        EXPECT_EQ(run["style"], i < 6 ? "top genie" : "center burst") << i;
        EXPECT_TRUE(run.contains("snapshotMs")) << i;
    }
    EXPECT_EQ(written["cancelDuringSnapshot"], true);
    EXPECT_EQ(written["cancelDuringRendering"], true);
    EXPECT_EQ(written["testContentOnly"], true);
    EXPECT_EQ(written["screen"], sim.screens().list.at(0).localizedName);
    for (const char* style : {"top", "center"})
        for (const char* frame : {"open", "neck", "pull", "closed"})
            EXPECT_TRUE(
                std::filesystem::exists(output(std::string("zenmirl-genie-") + style + "-" + frame + ".png")))
                << style << " " << frame;
    EXPECT_TRUE(page().scriptsStartingWith("window.zenMirl.animate(true,false);").empty())
        << "the genie test wins over the motion frames";
}

TEST_F(GenieSelfTest, FailedTestFramesAreReportedOncePerStyle) {
    smokeRun({"--genie-test"}, [this] {
        page().snapshot = twoPixels();
        sim.gpu->offscreenStatus = platform::OffscreenStatus::failed;
    });
    runToTheEnd();
    json written = json::parse(mirl::testing::readFile(output("zenmirl-genie-test.json")));
    ASSERT_EQ(written["runs"].size(), 14u);
    const std::string failure = "The operation couldn’t be completed. (Zenmirl.Genie error 5.)";
    EXPECT_EQ(written["runs"][1], json({{"snapshotError", failure}}));
    EXPECT_EQ(written["runs"][8], json({{"snapshotError", failure}}));
}

TEST_F(SelfTest, MotionFramesFreezeThePageMotionAtFourMomentsAndQuit) {
    smokeRun({"--motion-frames"}, [this] { page().snapshot = twoPixels(); });
    settle();
    // The prefix has no spaces after its commas, which keeps the presenter's own "animate(true,
    // false, ..." calls out of the count.
    auto scripts = page().scriptsStartingWith("window.zenMirl.animate(true,false);");
    ASSERT_EQ(scripts.size(), 4u);
    // The animation is paused before its time is set, so it stays at 70 ms. The two nested
    // animation frames let the page draw that state before the script resolves and the picture is
    // taken.
    EXPECT_EQ(scripts[0],
              "window.zenMirl.animate(true,false);\n"
              "const animation=document.getElementById('surface').getAnimations()[0];\n"
              "animation.pause(); animation.currentTime=70;\n"
              "await new Promise(resolve=>requestAnimationFrame(()=>requestAnimationFrame(resolve)));");
    for (int ms : {70, 170, 330, 563})
        EXPECT_TRUE(std::filesystem::exists(output("zenmirl-motion-" + std::to_string(ms) + ".png"))) << ms;
    EXPECT_TRUE(sim.application().terminated());
}

} // namespace
} // namespace zenmirl::testing
