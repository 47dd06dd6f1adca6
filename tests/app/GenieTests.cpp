/*
 * Exercises the panel's genie animation against a simulated GPU, page and clock, from the page's
 * picture to the statistics of the run. A show or hide gets a picture of the page, at need after
 * asking it to rest, and draws warped frames on the view's timer; without a usable picture in time
 * the page animates itself. The tests step this by hand: settle() lets queued work run, advance()
 * moves the clock, and tick() and completeFrames() draw frames and finish their GPU work. The last
 * tests use the uniforms and the view without a presenter.
 */
#include "Zenmirl/panel/GenieView.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "tests/app/SummonFixture.hpp"

#include <cmath>

namespace zenmirl::testing {
namespace {

constexpr double frameTime = 1.0 / 60;

// The summon fixture with a GPU device: the panel has a genie view, and the page's picture is a
// small premultiplied bitmap.
class GenieTest : public SummonTest {
protected:
    // The device has to be in place before the base SetUp starts the application, or the panel
    // would be made without a genie view. The picture is set afterwards because it belongs to the
    // page of the started application; it has 4 × 2 pixels of four bytes.
    void SetUp() override {
        sim.gpu = std::make_shared<sim::SimGpuDevice>();
        SummonTest::SetUp();
        page().snapshot = platform::Image{4, 2, 1, std::vector<std::uint8_t>(4 * 2 * 4, 0xff)};
    }

    sim::SimGpuView& view() { return *sim.gpu->views.at(0); }
    // Tests find this call by its exact text, so it must match what the presenter sends. The
    // second requestAnimationFrame callback runs one frame after the first, which gives the page a
    // chance to paint its prepared state before the awaited promise resolves.
    std::string prepareScript() const {
        return "window.zenMirl.prepareNativeAnimation(); "
               "await new Promise(r=>requestAnimationFrame(()=>requestAnimationFrame(r)));";
    }

    // Frames of the view's timer every 1/60 s, with their GPU work done, until the run has drawn
    // its last one; returns how many ticks drew.
    int runFrames() {
        int drawn = 0;
        // The limit of 200 frames, about 3.3 s, keeps a run that never pauses from hanging the
        // test.
        for (int i = 0; i < 200 && !view().isPaused(); ++i) {
            sim.advance(frameTime);
            drawn += view().tick() ? 1 : 0;
            // Start 0 and end 0.002 s make each frame's GPU time 2 ms, the mean that the show test
            // expects.
            view().completeFrames({false, 0, 0.002});
            settle();
        }
        view().completeFrames({false, 0, 0.002});
        settle();
        return drawn;
    }
};

TEST_F(GenieTest, AShowPhotographsThePageWarpsItAndReportsTheRun) {
    // Holds the snapshot back until deliverSnapshots(), so the test can look at the wait in
    // between. The 0.01 s that pass meanwhile are the 10 ms expected as snapshotMs.
    page().holdSnapshots = true;
    app->presenter().show({screen(), true, "shortcut"});
    EXPECT_EQ(window().alpha(), 0) << "invisible until the first genie frame";
    ASSERT_EQ(calls(prepareScript()).size(), 1u);
    for (const auto& script : page().scripts) {
        if (script.text == prepareScript()) {
            EXPECT_TRUE(script.async) << "in the page's world, awaited";
        }
    }
    settle();
    sim.advance(0.01);
    page().deliverSnapshots();
    settle();

    EXPECT_EQ(page().snapshots, 1);
    EXPECT_TRUE(page().isHidden());
    EXPECT_FALSE(view().isHidden());
    EXPECT_FALSE(view().isPaused());
    EXPECT_EQ(window().alpha(), 1);
    ASSERT_EQ(view().presented.size(), 1u) << "the first frame at once";
    // A grid of 32 × 128 cells, each drawn as two triangles of three vertices, gives 24,576
    // vertices.
    EXPECT_EQ(view().presented[0].vertexCount, 32 * 128 * 6);
    // The first uniform value says how far the paper is closed. A show takes it from 1 to 0 and a
    // hide from 0 to 1.
    EXPECT_EQ(view().presented[0].uniforms.at(0).values.at(0), 1) << "a show starts closed";
    EXPECT_TRUE(calls("window.zenMirl.animate(").empty());

    // Counted before the run, so that only the call made at its end is checked below.
    std::size_t focusCalls = calls("window.zenMirl.focus()").size();
    runFrames();
    auto& stats = app->presenter().lastGenieStats();
    EXPECT_EQ(stats["renderer"], "OpenGL textured mesh") << stats.dump();
    EXPECT_EQ(stats["style"], "top genie");
    EXPECT_EQ(stats["direction"], "show");
    EXPECT_EQ(stats["frames"], static_cast<int>(view().presented.size()));
    // A run of 0.2 s at 60 frames a second needs at least 12 frames. The duration may differ from
    // 200 ms by one frame, because the run can only end on a tick.
    EXPECT_GE(stats["frames"].get<int>(), 12);
    EXPECT_NEAR(stats["durationMs"].get<double>(), 200, frameTime * 1000 + 1e-6);
    EXPECT_EQ(stats["intervalsOver1_5Budgets"], 0);
    EXPECT_NEAR(stats["meanGPUTimeMs"].get<double>(), 2, 1e-9);
    EXPECT_NEAR(stats["snapshotMs"].get<double>(), 10, 1e-6);
    EXPECT_EQ(view().presented.back().uniforms.at(0).values.at(0), 0) << "and ends open";
    EXPECT_TRUE(view().isHidden());
    EXPECT_FALSE(page().isHidden());
    EXPECT_EQ(calls("window.zenMirl.focus()").size(), focusCalls + 1)
        << "the key panel's page gets its focus back";
}

// Asking the page to rest costs a round trip to its process (a tenth of a second and more from an
// ordered-out panel): a page known to rest is photographed from what its view showed last.
TEST_F(GenieTest, ARestingPageIsPhotographedFromItsLastFrameAndAMovedOneIsAskedAgain) {
    // This is what the page's view showed last, as opposed to the snapshot taken from its process.
    // A resting page is drawn from it.
    page().composed = platform::Image{4, 2, 1, std::vector<std::uint8_t>(4 * 2 * 4, 0x80)};
    showPanel();
    ASSERT_EQ(calls(prepareScript()).size(), 1u) << "nothing is known of the page yet";
    ASSERT_EQ(page().snapshots, 1);

    struct Step {
        const char* what;
        std::function<void()> before;
        bool asksPage;
    };
    // The order matters: each step starts from the panel the one before left behind and goes the
    // other way, so hides and shows alternate. The third step's preparation ends with the panel
    // visible again.
    const Step steps[] = {
        {"a hide after a genie show", [] {}, false},
        {"a show after a genie hide", [] {}, false},
        {"a hide after the page's own motion",
         [&] {
             // Coming back during a hide makes the page animate the paper back itself.
             sim.workspace().reduceMotion = true;
             // With reduced motion the page animates itself, so what was known of its resting
             // state no longer holds and the next hide has to ask again.
             app->presenter().hide(HideMode::animated);
             app->presenter().show({screen(), false, "edge"});
             finish();
             sim.workspace().reduceMotion = false;
         },
         true},
        {"a show after a hide that asked", [] {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        // Taken after the preparation, whose own calls must not count towards the step.
        std::size_t asked = calls(prepareScript()).size();
        int snapshots = page().snapshots;
        std::size_t frames = view().presented.size();
        bool showing = !app->presenter().isVisible();
        if (showing)
            app->presenter().show({screen(), false, "edge"});
        else
            app->presenter().hide(HideMode::animated);
        EXPECT_EQ(calls(prepareScript()).size() - asked, step.asksPage ? 1u : 0u);
        // This is checked before settle(): the picture is already at hand, so the first frame must
        // be drawn within the call itself.
        if (!step.asksPage) {
            EXPECT_EQ(page().snapshots, snapshots) << "no snapshot from the page's process";
            EXPECT_EQ(view().presented.size(), frames + 1) << "the first frame at once";
        }
        settle();
        runFrames();
        finish();
        EXPECT_GT(app->presenter().lastGenieStats().value("frames", 0), 0)
            << app->presenter().lastGenieStats().dump();
        EXPECT_EQ(app->presenter().lastGenieStats().value("direction", ""), showing ? "show" : "hide");
        if (!step.asksPage) {
            EXPECT_EQ(app->presenter().lastGenieStats()["snapshotMs"], 0);
        }
    }
}

// The page runs its calls in order: a resting layout reported after the page was told to move
// describes a page that has moved on.
TEST_F(GenieTest, ARestReportedAfterALaterMotionDoesNotCount) {
    page().composed = platform::Image{4, 2, 1, std::vector<std::uint8_t>(4 * 2 * 4, 0x80)};
    // The answer takes 0.6 s, longer than the 0.45 s after which the page is told to animate. It
    // therefore arrives during the one-second wait below, after the page has been told to move,
    // and must not mark the page as resting.
    page().answerDelay = 0.6;
    app->presenter().show({screen(), false, "edge"});
    settle();
    sim.advance(0.45);
    ASSERT_EQ(calls("window.zenMirl.animate(true, false, 200.0)").size(), 1u)
        << "the fallback moved the page";
    sim.advance(1);
    page().answerDelay = 0;
    std::size_t asked = calls(prepareScript()).size();
    app->presenter().hide(HideMode::animated);
    EXPECT_EQ(calls(prepareScript()).size(), asked + 1) << "the page is asked to rest again";
}

// The window has to stay visible until the last frame, since the frames are drawn in it; only the
// end of the run orders it out.
TEST_F(GenieTest, AHideRunsTheGenieThenOrdersThePanelOut) {
    showPanel();
    app->presenter().hide(HideMode::animated);
    settle();
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(view().presented.back().uniforms.at(0).values.at(0), 0) << "a hide starts open";
    runFrames();
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(app->presenter().lastGenieStats()["direction"], "hide");
    EXPECT_EQ(view().presented.back().uniforms.at(0).values.at(0), 1);
}

TEST_F(GenieTest, APaperWellBelowTheTopBurstsFromItsCentre) {
    showPanel();
    // 1080 - 25 = 1055 points of visible frame: the threshold is 0.12 of that, 126.6 points.
    for (auto [below, centred] : {std::pair{120.0, false}, std::pair{130.0, true}}) {
        Rect frame = window().frame();
        double top = screen().visibleFrame.maxY();
        // Moves the window so that the paper's top lies the given distance below the top of the
        // visible frame. 120 points are under the threshold and keep the top genie; 130 are over
        // it and give the burst.
        window().setFrame(frame.offsetBy(0, top - PaperLayout::paperRect(frame).maxY() - below), true);
        app->presenter().hide(HideMode::animated);
        settle();
        // The fourth uniform value is the centred flag.
        EXPECT_EQ(view().presented.back().uniforms.at(0).values.at(3), centred ? 1 : 0) << below;
        runFrames();
        EXPECT_EQ(app->presenter().lastGenieStats()["style"], centred ? "center burst" : "top genie")
            << below;
        // Brings the panel back for the next distance, as the hide has just ordered it out.
        app->presenter().show({screen(), false, "manual"});
        settle();
        runFrames();
    }
}

TEST_F(GenieTest, FramesOfAnOlderRunChangeNothing) {
    app->presenter().show({screen(), false, "edge"});
    settle();
    sim.advance(frameTime);
    view().tick();
    std::size_t oldFrames = view().presented.size();
    // A copy, so that the comparison below has the statistics as they were before the hide.
    const nlohmann::json before = app->presenter().lastGenieStats();

    // A hide during the show: the show's run is stopped and its completion never comes.
    app->presenter().hide(HideMode::animated);
    // The show's frame finishes its GPU work only after the hide has begun. It must neither report
    // the show nor count towards the hide.
    view().completeFrames();
    settle();
    EXPECT_EQ(app->presenter().lastGenieStats(), before) << "the stopped show reports nothing";
    EXPECT_EQ(view().presented.size(), oldFrames + 1) << "the hide's first frame";
    runFrames();
    EXPECT_EQ(app->presenter().lastGenieStats()["direction"], "hide");
    EXPECT_EQ(app->presenter().lastGenieStats()["frames"],
              static_cast<int>(view().presented.size() - oldFrames));
}

// The run lasts 0.2 s and gets 0.25 s of grace, so it gives up at 0.45 s. The first tick comes at
// 0.44 s and the second at 0.46 s. Without a drawable the hide must still complete, or the panel
// would stay on screen; the report then holds just the error and the snapshot time.
TEST_F(GenieTest, NoDrawableEndsTheRunWithItsErrorQuarterOfASecondPastItsEnd) {
    showPanel();
    view().drawableAvailable = false;
    app->presenter().hide(HideMode::animated);
    settle();
    sim.advance(0.2 + 0.24);
    view().tick();
    settle();
    EXPECT_TRUE(window().isVisible()) << "still within the grace";
    sim.advance(0.02);
    view().tick();
    settle();
    EXPECT_FALSE(window().isVisible()) << "the run ends and the hide completes";
    EXPECT_EQ(app->presenter().lastGenieStats().size(), 2u) << app->presenter().lastGenieStats().dump();
    EXPECT_EQ(app->presenter().lastGenieStats()["error"], "OpenGL drawable unavailable");
    EXPECT_TRUE(app->presenter().lastGenieStats().contains("snapshotMs"));
    EXPECT_FALSE(page().isHidden());
    EXPECT_TRUE(view().isHidden());
}

struct FallbackCase {
    const char* name;
    // Seconds until the page animates.
    double after;
};

// A position in this table is the index that stage() switches on, so the two must keep the same
// order. Where no answer comes at all, only the 0.45 s limit ends the wait; where a failure is
// reported, the page animates at once.
const FallbackCase fallbackCases[] = {
    {"the snapshot never comes", 0.45}, {"the page does not answer", 0.45},    {"the page call fails", 0},
    {"the snapshot has no picture", 0}, {"the picture cannot be uploaded", 0},
};

class GenieFallbackTest : public GenieTest, public ::testing::WithParamInterface<int> {
protected:
    void stage(int index) {
        switch (index) {
        case 0:
            page().holdSnapshots = true;
            break;
        case 1:
            page().answers = false;
            break;
        case 2:
            // The call is answered with no result and an error, unlike the case above, where no
            // answer comes at all.
            page().answer(prepareScript(), {std::nullopt, "no page"});
            break;
        case 3:
            page().snapshot.reset();
            break;
        default:
            sim.gpu->texturesFail = true;
        }
    }
};

TEST_P(GenieFallbackTest, WithoutAPictureInTimeThePageAnimatesInstead) {
    const FallbackCase& c = fallbackCases[GetParam()];
    SCOPED_TRACE(c.name);
    stage(GetParam());
    app->presenter().show({screen(), false, "edge"});
    settle();
    if (c.after > 0) {
        // Stops 0.01 s short of the limit to show that the page is not moved early, then goes on
        // to the limit itself.
        sim.advance(c.after - 0.01);
        EXPECT_TRUE(calls("window.zenMirl.animate(").empty());
        sim.advance(0.01);
    }
    EXPECT_EQ(calls("window.zenMirl.animate(true, false, 200.0)").size(), 1u);
    EXPECT_EQ(app->presenter().lastGenieStats(),
              nlohmann::json({{"error", "Snapshot unavailable; used fallback"}}));
    EXPECT_EQ(window().alpha(), 1);

    // Gives the page a usable picture again, so that a late snapshot is ignored for being late and
    // not for being empty.
    page().snapshot = platform::Image{4, 2, 1, std::vector<std::uint8_t>(32, 0xff)};
    page().deliverSnapshots();
    settle();
    EXPECT_TRUE(view().presented.empty()) << "a late picture changes nothing";
    EXPECT_TRUE(view().isHidden());
    EXPECT_FALSE(page().isHidden());
}

// The range stops before its end value, so it runs over indexes 0 to 4 and grows with the table. A
// new row also needs its own case in stage(), or it would fall into the default one.
INSTANTIATE_TEST_SUITE_P(Causes, GenieFallbackTest,
                         ::testing::Range(0, static_cast<int>(std::size(fallbackCases))));

// Cancels once before any queued work has run and once halfway through the 0.2 s run.
TEST_F(GenieTest, ACancelledRunLeavesNothingBehind) {
    for (double cancelAt : {0.0, 0.1}) {
        SCOPED_TRACE(cancelAt);
        bool completed = false;
        app->presenter().testRun(true, [&completed](const nlohmann::json&) { completed = true; });
        if (cancelAt > 0) {
            settle();
            sim.advance(cancelAt);
            view().tick();
        }
        app->presenter().interrupt();
        view().completeFrames();
        settle();
        // Long enough to pass both the 0.45 s limit for the picture and the end of a run with its
        // grace, so a timer or completion left over from the cancelled run would show up here.
        sim.advance(0.7);
        view().tick();
        EXPECT_FALSE(completed);
        EXPECT_TRUE(view().isPaused());
        EXPECT_TRUE(view().isHidden());
        EXPECT_FALSE(page().isHidden());
        EXPECT_EQ(window().alpha(), 1);
    }
}

// The page gets the reduced form of its animation, 100 ms instead of 200. It is never asked to
// prepare for a picture, and the window is opaque at once because no first genie frame is awaited.
TEST_F(GenieTest, ReduceMotionAndTheSmokeModeKeepToThePage) {
    sim.workspace().reduceMotion = true;
    app->presenter().show({screen(), false, "edge"});
    EXPECT_EQ(calls("window.zenMirl.animate(true, true, 100.0)").size(), 1u);
    EXPECT_TRUE(calls(prepareScript()).empty());
    EXPECT_EQ(window().alpha(), 1);
}

// Replaces the genie fixture's SetUp instead of extending it, because the application must be
// started with the smoke-test argument. No picture is set, as the test only looks at which calls
// the page gets.
class GenieSmokeTest : public GenieTest {
protected:
    void SetUp() override {
        sim.gpu = std::make_shared<sim::SimGpuDevice>();
        // Ready, the self-test starts its page checks a second later; the test stays below that.
        start({"--smoke-test"}, true);
    }
};

TEST_F(GenieSmokeTest, TheSmokeModeUsesTheGenieOnlyForItsGenieTest) {
    app->presenter().show({screen(), false, "manual"});
    EXPECT_EQ(calls("window.zenMirl.animate(true, false, 200.0)").size(), 1u);
    // Outlasts the 200 ms page animation but stays below the second after which the page checks
    // start.
    sim.advance(0.5);
    app->presenter().allowGenieInSelfTest();
    page().clearScripts();
    app->presenter().show({screen(), false, "manual"});
    EXPECT_EQ(calls(prepareScript()).size(), 1u);
}

// The values are fractions of the view: the paper's width is 1000 - 2 × 176 = 648 and its top is
// 176 of 900 points down. With a height of 0 the divisor is 1, which leaves 176 as it is.
TEST(GenieViewTest, MeshValuesOfAView) {
    auto u = GenieUniforms::forView({1000, 900}, 0.5f, false);
    EXPECT_FLOAT_EQ(u.targetWidth, 32.0f / 648);
    EXPECT_FLOAT_EQ(u.paperHeight, 436.0f / 900);
    EXPECT_FLOAT_EQ(u.paperTop, 176.0f / 900);
    EXPECT_EQ(u.closed, 0.5f);
    EXPECT_EQ(u.centered, 0);
    EXPECT_EQ(GenieUniforms::forView({100, 0}, 1, true).paperTop, 176.0f) << "no division by zero";
}

// Provides a platform without an application, for tests that make the view directly. The folder is
// declared before the platform because members are built in that order and the platform needs its
// path.
class GenieViewFixture : public ::testing::Test {
protected:
    GenieViewFixture() : sim(temp.path()) { sim.gpu = std::make_shared<sim::SimGpuDevice>(); }
    mirl::testing::TempFolder temp;
    sim::SimPlatform sim;
};

// A shader that does not compile is logged with the compiler's message, while a missing device
// just yields no view: the log still has one line after the second attempt.
TEST_F(GenieViewFixture, ShaderFailureIsLoggedAndMakesNoView) {
    sim.gpu->compileError = "0:3(1): error: syntax error";
    EXPECT_EQ(GenieView::make(sim, {0, 0, 800, 600}), nullptr);
    ASSERT_EQ(sim.application().logLines().size(), 1u);
    EXPECT_EQ(sim.application().logLines()[0], "Genie renderer unavailable: 0:3(1): error: syntax error");
    sim.gpu.reset();
    EXPECT_EQ(GenieView::make(sim, {0, 0, 800, 600}), nullptr) << "no device, no view";
    EXPECT_EQ(sim.application().logLines().size(), 1u) << "and nothing logged";
}

TEST_F(GenieViewFixture, TestFramesReportTheirErrorsByCode) {
    auto genie = GenieView::make(sim, {0, 0, 800, 600});
    ASSERT_TRUE(genie);
    ASSERT_EQ(genie->gpuView()->isHidden(), true);
    std::string picture;
    // Returns 0 when the frame is drawn and otherwise the code of the error, after checking that
    // the message carries the same code. The picture is kept outside for the check that it is not
    // empty.
    auto code = [&](float closed) {
        try {
            picture = genie->renderTestFrame(closed);
        } catch (const GenieError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The operation couldn’t be completed. (Zenmirl.Genie error " +
                          std::to_string(error.code()) + ".)");
            return error.code();
        }
        return 0;
    };
    EXPECT_EQ(code(0), 2) << "before any picture";
    // Caught by hand because the code is needed as well as the throw; the added failure covers a
    // load that does not throw.
    try {
        genie->load(std::nullopt);
        ADD_FAILURE() << "a missing picture loads";
    } catch (const GenieError& error) {
        EXPECT_EQ(error.code(), 1);
    }
    genie->load(platform::Image{4, 2, 1, std::vector<std::uint8_t>(32, 0x80)});
    EXPECT_EQ(code(0), 0);
    EXPECT_FALSE(picture.empty());
    for (auto [status, expected] : {std::pair{platform::OffscreenStatus::noTarget, 3},
                                    std::pair{platform::OffscreenStatus::notEncoded, 4},
                                    std::pair{platform::OffscreenStatus::failed, 5}}) {
        // A picture is loaded by now, so the error can only come from the device's status: no
        // target is 3, not encoded 4 and failed 5.
        sim.gpu->offscreenStatus = status;
        EXPECT_EQ(code(1), expected);
    }
}

} // namespace
} // namespace zenmirl::testing
