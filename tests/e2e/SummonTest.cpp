// Summoning the real application on a private X desktop, with no window manager and under xfwm4 with
// its compositor: pointer and keys come through XTEST, and this test process plays the other
// application whose window lies below the panel and had the focus.
#include "tests/e2e/DesktopSession.hpp"
#include "tests/e2e/XDesk.hpp"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zenmirl::e2e {
namespace {

// The panel's frame in root pixels, with its paper (the frame less its margins).
struct Frame : WindowFrame {
    int paperLeft() const { return x + 176; }
    int paperTop() const { return y + 176; }
    int paperRight() const { return x + width - 176; }
    int paperBottom() const { return y + height - 288; }
};

// The panel is the window named "Zenmirl" at least as wide as the smallest panel; the task-bar
// stand-in has the same name.
constexpr int panelMinWidth = 700;

// The window manager of the private desktop.
enum class Desktop { none, xfwm4, mutter };

class SummonTest : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        ASSERT_TRUE(desk_.openProbe());
        settleAsReturningUser();
        launch();
        // The page's ready handshake opens the panel pinned and focused.
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable(); }, 40)) << log();
        doubleTap();
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 10));
    }

    static std::string mode() {
        return GetParam() == Desktop::xfwm4 ? "xfwm4" : GetParam() == Desktop::mutter ? "mutter" : "nowm";
    }

    // A first run shows the guide, which keeps the panel up while it teaches; these scenarios are
    // about a user who has been through it. Settings a test wrote already are kept.
    void settleAsReturningUser() {
        std::filesystem::path file = session_.configHome() / "Zenmirl/settings.json";
        std::filesystem::create_directories(file.parent_path());
        auto settings = nlohmann::json::parse(readFileOrEmpty(file), nullptr, false);
        if (!settings.is_object())
            settings = nlohmann::json::object();
        settings.emplace("hasLaunched", true);
        settings.emplace("onboarding",
                         nlohmann::json{{"step", 7}, {"done", true}, {"demoID", ""}, {"waiting", false}});
        writeFile(file, settings.dump());
    }

    void launch() {
        desk_.forget();
        app_ = session_.spawn({ZENMIRL_APP}, session_.home() / "zenmirl.log");
    }

    void quit() {
        kill(app_, SIGTERM);
        ASSERT_TRUE(session_.waitForExit(app_, 20).has_value());
    }

    std::string log() const {
        return "application log:\n" + readFileOrEmpty(session_.home() / "zenmirl.log");
    }

    bool panelViewable() { return desk_.viewable("Zenmirl", panelMinWidth); }
    bool panelHasFocus() { return desk_.hasFocus("Zenmirl", panelMinWidth); }
    Frame panelFrame() { return {desk_.frame("Zenmirl", panelMinWidth).value_or(WindowFrame{})}; }

    void doubleTap() { session_.inject({"tap", "Control_L", "sleep", "60", "tap", "Control_L"}); }

    void edgePush(int x) {
        session_.inject({"moveto", std::to_string(x), "0", "sleep", "40", "repeat", "14", "move", "0", "-4",
                         "sleep", "15"});
    }

    // Moves the pointer in steps, so that each step is a motion event on the way.
    void glide(int fromX, int fromY, int toX, int toY) {
        std::vector<std::string> steps;
        for (int i = 1; i <= 12; ++i)
            steps.insert(steps.end(), {"moveto", std::to_string(fromX + (toX - fromX) * i / 12),
                                       std::to_string(fromY + (toY - fromY) * i / 12), "sleep", "25"});
        session_.inject(steps);
    }

    void drag(int fromX, int fromY, int toX, int toY) {
        session_.inject({"moveto", std::to_string(fromX), std::to_string(fromY), "sleep", "200", "down", "1",
                         "sleep", "50"});
        glide(fromX, fromY, toX, toY);
        session_.inject({"sleep", "100", "up", "1", "sleep", "200"});
    }

    void showPinned() {
        doubleTap();
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable() && panelHasFocus(); }, 10));
    }

    // Takes the picture once the page has painted the middle of the paper (light), or after a few
    // seconds, and a moment later: right after a show the page may still be animating the paper in,
    // and the web view paints typed text a little after the page has taken it.
    void screenshot(const std::string& name) {
        Frame frame = panelFrame();
        int x = (frame.paperLeft() + frame.paperRight()) / 2,
            y = (frame.paperTop() + frame.paperBottom()) / 2;
        DesktopSession::waitUntil([&] { return (desk_.pixel(x, y) & 0x808080) == 0x808080; }, 4);
        DesktopSession::waitUntil([] { return false; }, 1.5);
        std::filesystem::create_directories(ZENMIRL_SHOTS);
        session_.screenshot(std::filesystem::path(ZENMIRL_SHOTS) / (name + "-" + mode() + ".png"));
    }

    DesktopSession session_{DesktopSession::Options{.compositingWindowManager = GetParam() == Desktop::xfwm4,
                                                    .mutter = GetParam() == Desktop::mutter}};
    XDesk desk_{session_.display()};
    pid_t app_ = -1;
};

TEST_P(SummonTest, AnEdgePushShowsThePanelWithoutFocusAClickTakesItAndLeavingHidesIt) {
    edgePush(640);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable(); }, 5)) << log();
    screenshot("edge-push");
    Frame frame = panelFrame();
    EXPECT_EQ(frame.paperTop(), 0) << "the paper hangs from the top of the screen";
    EXPECT_LE(frame.paperLeft(), 640);
    EXPECT_GE(frame.paperRight(), 640);
    EXPECT_TRUE(desk_.probeHasFocus()) << "an edge push leaves the focus where it was";

    // A click on the paper makes the panel key, and typing goes there.
    session_.inject(
        {"moveto", "640", "300", "sleep", "200", "click", "1", "sleep", "200", "type", "clicked in"});
    std::filesystem::path library = session_.dataHome() / "Zenmirl/library.json";
    EXPECT_TRUE(DesktopSession::waitUntil(
        [&] { return readFileOrEmpty(library).find("clicked in") != std::string::npos; }, 10))
        << readFileOrEmpty(library);

    glide(640, 300, 640, 790);
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 5));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return desk_.probeHasFocus(); }, 5));
}

TEST_P(SummonTest, ADoubleTapShowsItFocusedForTypingAndASecondOneGivesTheFocusBack) {
    session_.inject({"moveto", "900", "700"});
    showPinned();
    session_.inject({"type", "typed through the panel"});
    std::filesystem::path library = session_.dataHome() / "Zenmirl/library.json";
    EXPECT_TRUE(DesktopSession::waitUntil(
        [&] { return readFileOrEmpty(library).find("typed through the panel") != std::string::npos; }, 10))
        << readFileOrEmpty(library);
    screenshot("double-tap-typed");

    doubleTap();
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 5));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return desk_.probeHasFocus(); }, 5))
        << "focus went to " << desk_.focusWindow() << ", not the probe " << desk_.probe();
}

TEST_P(SummonTest, AClickInTheShadowMarginReachesTheWindowBelow) {
    showPinned();
    Frame frame = panelFrame();
    desk_.probePresses();
    int marginX = frame.paperLeft() - 60, paperX = frame.paperLeft() + 200, y = frame.paperTop() + 300;
    session_.inject(
        {"moveto", std::to_string(marginX), std::to_string(y), "sleep", "200", "click", "1", "sleep", "200"});
    screenshot("margin-click");
    auto presses = desk_.probePresses();
    ASSERT_EQ(presses.size(), 1u) << "the press in the margin falls through to the window below";
    EXPECT_EQ(presses[0].x, marginX);
    EXPECT_EQ(presses[0].y, y);
    EXPECT_TRUE(panelViewable());

    session_.inject(
        {"moveto", std::to_string(paperX), std::to_string(y), "sleep", "200", "click", "1", "sleep", "200"});
    EXPECT_TRUE(desk_.probePresses().empty()) << "a press on the paper stays in the panel";
}

TEST_P(SummonTest, DraggingTheHandleMovesThePaperAndARestartKeepsThePlace) {
    showPinned();
    Frame before = panelFrame();
    int handleX = (before.paperLeft() + before.paperRight()) / 2, handleY = before.paperTop() + 12;
    drag(handleX, handleY, handleX + 100, handleY + 150);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelFrame().x == before.x + 100; }, 5))
        << "panel at " << panelFrame().x << "," << panelFrame().y;
    Frame moved = panelFrame();
    EXPECT_EQ(moved.y, before.y + 150);
    screenshot("dragged");

    quit();
    auto settings = nlohmann::json::parse(readFileOrEmpty(session_.configHome() / "Zenmirl/settings.json"),
                                          nullptr, false);
    EXPECT_TRUE(settings.contains("windowPositions")) << settings.dump();
    launch();
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable(); }, 40)) << log();
    Frame again = panelFrame();
    EXPECT_EQ(again.x, moved.x);
    EXPECT_EQ(again.y, moved.y);
    screenshot("dragged-after-restart");
}

TEST_P(SummonTest, TheBottomRightCornerResizesThePaperAroundAFixedTopLeft) {
    showPinned();
    Frame before = panelFrame();
    drag(before.paperRight() - 3, before.paperBottom() - 3, before.paperRight() + 97,
         before.paperBottom() + 77);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelFrame().width == before.width + 100; }, 5))
        << "panel " << panelFrame().width << "x" << panelFrame().height;
    Frame after = panelFrame();
    EXPECT_EQ(after.height, before.height + 80);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    screenshot("resized");
}

TEST_P(SummonTest, TheHandleAndTheGripsShowTheirCursors) {
    showPinned();
    Frame frame = panelFrame();
    int middleX = (frame.paperLeft() + frame.paperRight()) / 2,
        middleY = (frame.paperTop() + frame.paperBottom()) / 2;
    struct Case {
        int x, y;
        const char* cursor;
    };
    const Case cases[] = {
        {middleX, frame.paperTop() + 12, "grab"},
        {frame.paperRight() - 3, middleY, "ew-resize"},
        {middleX, frame.paperBottom() - 3, "ns-resize"},
    };
    for (const Case& c : cases) {
        glide(middleX, middleY, c.x, c.y);
        EXPECT_TRUE(DesktopSession::waitUntil([&] { return desk_.cursorName() == c.cursor; }, 3))
            << "at " << c.x << "," << c.y << " the cursor is " << desk_.cursorName() << ", not " << c.cursor;
        glide(c.x, c.y, middleX, middleY);
    }
}

// The web view sets its cursor when its content process answers a pointer move; an answer that comes
// after the pointer went on into a grip must not take the grip's cursor away.
TEST_P(SummonTest, AGripKeepsItsCursorWhenTheWebViewAnswersLate) {
    showPinned();
    Frame frame = panelFrame();
    int middleX = (frame.paperLeft() + frame.paperRight()) / 2,
        middleY = (frame.paperTop() + frame.paperBottom()) / 2;
    glide(middleX - 40, middleY, middleX, middleY);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return desk_.cursorName() == "text"; }, 3))
        << desk_.cursorName();
    pid_t web = DesktopSession::webProcessOf(app_);
    ASSERT_GT(web, 0);
    kill(web, SIGSTOP);
    glide(middleX, middleY, frame.paperRight() - 3, middleY);
    bool gripCursor = DesktopSession::waitUntil([&] { return desk_.cursorName() == "ew-resize"; }, 3);
    kill(web, SIGCONT);
    EXPECT_TRUE(gripCursor) << "while the page is busy: " << desk_.cursorName();
    DesktopSession::waitUntil([] { return false; }, 1);
    EXPECT_EQ(desk_.cursorName(), "ew-resize") << "after the page answered the moves over the paper";
}

TEST_P(SummonTest, MinimisingLeavesATaskBarEntryThatBringsThePanelBack) {
    showPinned();
    Frame frame = panelFrame();
    // The minimise button: second in the controls group at the paper's top left corner.
    std::string x = std::to_string(frame.paperLeft() + 6 + 30 + 10),
                y = std::to_string(frame.paperTop() + 14);
    session_.inject({"moveto", x, y, "sleep", "300", "click", "1"});
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 5));
    if (GetParam() != Desktop::none) {
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return desk_.iconic("Zenmirl", panelMinWidth); }, 5))
            << "the task-bar stand-in is listed, iconified";
        desk_.activate("Zenmirl", panelMinWidth);
    } else {
        // Without a window manager nothing could list the stand-in; any show brings the panel back.
        doubleTap();
    }
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable() && panelHasFocus(); }, 5));
    screenshot("restored");
    glide(640, 200, 640, 790);
    DesktopSession::waitUntil([] { return false; }, 0.5);
    EXPECT_TRUE(panelViewable()) << "a restored panel is pinned";

    // The entry stays while the application is regular, until the panel is hidden.
    doubleTap();
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 5));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return !desk_.iconic("Zenmirl", panelMinWidth); }, 5));
}

TEST_P(SummonTest, AScreenChangeHidesThePanelAtOnceAndKeepsTheRememberedPositions) {
    showPinned();
    Frame frame = panelFrame();
    int handleX = (frame.paperLeft() + frame.paperRight()) / 2;
    drag(handleX, frame.paperTop() + 12, handleX - 120, frame.paperTop() + 92);
    std::filesystem::path settingsFile = session_.configHome() / "Zenmirl/settings.json";
    ASSERT_TRUE(DesktopSession::waitUntil(
        [&] { return readFileOrEmpty(settingsFile).find("windowPositions") != std::string::npos; }, 5));
    auto before = nlohmann::json::parse(readFileOrEmpty(settingsFile), nullptr, false);

    // The screen's only output goes away while the frame buffer shrinks: its monitor vanishes.
    session_.output({"xrandr", "-display", session_.display(), "--fb", "1024x768"});
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 2)) << "the panel hides at once";
    auto after = nlohmann::json::parse(readFileOrEmpty(settingsFile), nullptr, false);
    for (const auto& [key, position] : before["windowPositions"].items())
        EXPECT_TRUE(after["windowPositions"].contains(key)) << key << " is kept in " << after.dump();
}

// Starts from a desktop without a compositor.
// Every way to minimise, after either way of showing, must leave the task bar an entry: the stand-in
// listed in _NET_CLIENT_LIST and iconified, which a task bar restores through _NET_ACTIVE_WINDOW.
class MinimiseTest : public SummonTest {};

TEST_P(MinimiseTest, EveryWayToMinimiseLeavesAListedIconifiedEntryThatATaskBarRestores) {
    const std::string shows[] = {"edge push", "double tap"};
    const std::string ways[] = {"minimise button", "Ctrl+M"};
    for (const std::string& show : shows) {
        for (const std::string& way : ways) {
            SCOPED_TRACE(show + ", then " + way);
            if (show == "edge push") {
                edgePush(640);
                ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable(); }, 5)) << log();
            } else {
                showPinned();
            }
            Frame frame = panelFrame();
            int buttonX = frame.paperLeft() + 6 + 30 + 10, buttonY = frame.paperTop() + 14;
            if (way == "minimise button") {
                glide(640, frame.paperTop() + 5, buttonX, buttonY);
                session_.inject({"sleep", "300", "click", "1"});
            } else {
                // After an edge push the panel has no focus yet: a click on the paper gives it.
                glide(640, frame.paperTop() + 5, 640, frame.paperTop() + 200);
                session_.inject({"sleep", "200", "click", "1", "sleep", "200", "keydown", "Control_L", "tap",
                                 "m", "keyup", "Control_L"});
            }
            ASSERT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 5));
            EXPECT_TRUE(DesktopSession::waitUntil(
                [&] {
                    return desk_.listed("Zenmirl", panelMinWidth) && desk_.iconic("Zenmirl", panelMinWidth);
                },
                5))
                << "a listed, iconified task-bar entry; listed " << desk_.listed("Zenmirl", panelMinWidth)
                << ", iconic " << desk_.iconic("Zenmirl", panelMinWidth) << "\n"
                << log();
            DesktopSession::waitUntil([] { return false; }, 0.5);
            EXPECT_FALSE(panelViewable()) << "the panel stays minimised";
            desk_.activate("Zenmirl", panelMinWidth);
            ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable(); }, 5)) << "restored";
            EXPECT_TRUE(DesktopSession::waitUntil([&] { return panelHasFocus(); }, 5)) << "with the focus";
            doubleTap();
            ASSERT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 5)) << log();
            EXPECT_TRUE(DesktopSession::waitUntil([&] { return !desk_.listed("Zenmirl", panelMinWidth); }, 5))
                << "hidden, the application leaves the task bar";
        }
    }
}

class SummonWithoutCompositorTest : public SummonTest {};

TEST_P(SummonWithoutCompositorTest, OnlyThePaperIsDrawnUntilACompositorStartsAndBlendsTheMargin) {
    showPinned();
    Frame frame = panelFrame();
    auto cut = desk_.boundingShape("Zenmirl", panelMinWidth);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->x, 176);
    EXPECT_EQ(cut->y, 176);
    EXPECT_EQ(cut->width, frame.width - 352);
    EXPECT_EQ(cut->height, frame.height - 464);

    session_.spawn({"xfwm4", "--compositor=on", "--vblank=off", "--sm-client-disable"});
    EXPECT_TRUE(DesktopSession::waitUntil(
        [&] {
            auto whole = desk_.boundingShape("Zenmirl", panelMinWidth);
            return whole && whole->x == 0 && whole->y == 0 && whole->width == frame.width;
        },
        15))
        << "the whole panel is drawn once a compositor blends its margin";
    screenshot("compositor-started");
}

// Positions stored for a screen that is not attached stay stored and place nothing.
class SummonWithStoredPositionsTest : public SummonTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(session_.configHome() / "Zenmirl");
        writeFile(session_.configHome() / "Zenmirl/settings.json",
                  R"({"windowPositions":{"4242":{"x":1.0,"y":1.0}},"lastWindowScreen":"4242"})");
        SummonTest::SetUp();
    }
};

TEST_P(SummonWithStoredPositionsTest, PositionsOfAbsentScreensAreKeptAndUnused) {
    showPinned();
    Frame frame = panelFrame();
    EXPECT_EQ(frame.paperTop(), 0) << "placed as on a screen without a stored position";
    EXPECT_NEAR((frame.paperLeft() + frame.paperRight()) / 2, 640, 1);
    doubleTap();
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 5));
    auto settings = nlohmann::json::parse(readFileOrEmpty(session_.configHome() / "Zenmirl/settings.json"),
                                          nullptr, false);
    EXPECT_EQ(settings["windowPositions"]["4242"], nlohmann::json::parse(R"({"x":1.0,"y":1.0})"))
        << settings.dump();
}

// The trigger test's report tells how each show and hide went: the last native run's frame
// statistics, or why the page animated instead.
class GenieSummonTest : public SummonTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(desk_.openProbe());
        settleAsReturningUser();
        std::filesystem::create_directories(temporary());
        desk_.forget();
        app_ = session_.spawn({"env", "TMPDIR=" + temporary().string(), ZENMIRL_APP, "--trigger-test"},
                              session_.home() / "zenmirl.log");
        // Ready, the trigger test hides the panel and writes its first report.
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return report().value("hideCount", 0) > 0; }, 40))
            << log();
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 5));
    }

    std::filesystem::path temporary() const { return session_.home() / "tmp"; }

    nlohmann::json report() const {
        auto parsed = nlohmann::json::parse(readFileOrEmpty(temporary() / "zenmirl-trigger-diagnostic.json"),
                                            nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }

    nlohmann::json lastRun() const { return report().value("lastGenieStats", nlohmann::json::object()); }

    // The statistics of the run after `previous` once the report shows it: a run in that direction
    // that has ended, or an error. Each run's durations differ, so no two reports of runs are equal.
    nlohmann::json nextRun(const std::string& direction, const nlohmann::json& previous) {
        nlohmann::json stats;
        DesktopSession::waitUntil(
            [&] {
                stats = lastRun();
                return stats != previous &&
                       (stats.contains("error") || stats.value("direction", "") == direction);
            },
            5);
        return stats;
    }

    // The page's first paints after launch can be too slow for the genie's picture, all the more on a
    // loaded machine, and a run that misses it hands the motion to the page; a show and hide let it
    // paint once, and the page rests from then on. Returns the last hide's statistics.
    nlohmann::json warmUp() {
        nlohmann::json hidden;
        for (int attempt = 0; attempt < 3; ++attempt) {
            showPinned();
            auto shown = lastRun();
            doubleTap();
            if (!DesktopSession::waitUntil([&] { return !panelViewable(); }, 5)) {
                ADD_FAILURE() << "a double tap hides the panel";
                break;
            }
            hidden = nextRun("hide", shown);
            if (hidden.value("frames", 0) > 0)
                break;
        }
        return hidden;
    }
};

TEST_P(GenieSummonTest, AnEdgePushAndADoubleTapShowThePanelThroughTheGenie) {
    warmUp();

    struct Case {
        const char* name;
        std::function<void()> show;
        std::function<void()> hide;
    };
    const Case cases[] = {
        {"edge push", [&] { edgePush(640); }, [&] { glide(640, 300, 640, 790); }},
        {"double tap",
         [&] {
             session_.inject({"moveto", "900", "700"});
             doubleTap();
         },
         [&] { doubleTap(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = lastRun();
        c.show();
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable(); }, 5)) << log();
        auto shown = nextRun("show", before);
        EXPECT_FALSE(shown.contains("error")) << shown.dump();
        EXPECT_GT(shown.value("frames", 0), 0) << shown.dump();
        EXPECT_EQ(shown.value("renderer", ""), "OpenGL textured mesh");
        EXPECT_TRUE(shown.contains("snapshotMs")) << shown.dump();

        c.hide();
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 5));
        auto hidden = nextRun("hide", shown);
        EXPECT_FALSE(hidden.contains("error")) << hidden.dump();
        EXPECT_GT(hidden.value("frames", 0), 0) << hidden.dump();
    }
}

// Long runs, to act while one is on screen.
class SlowGenieSummonTest : public GenieSummonTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(session_.configHome() / "Zenmirl");
        writeFile(session_.configHome() / "Zenmirl/settings.json",
                  R"({"showAnimationMs":2000,"hideAnimationMs":2000})");
        GenieSummonTest::SetUp();
    }
};

// The genie draws into a window of its own over the whole panel, margin and all; it must take no
// input, or a click in the shadow margin would stop there instead of reaching the window below.
TEST_P(SlowGenieSummonTest, DuringARunTheShadowMarginStillPassesClicksToTheWindowBelow) {
    auto hidden = warmUp();
    ASSERT_GT(hidden.value("frames", 0), 0) << "a hide ran the genie: " << hidden.dump();

    auto before = lastRun();
    edgePush(640);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable(); }, 5)) << log();
    Frame frame = panelFrame();
    int marginX = frame.paperLeft() - 60, y = frame.paperTop() + 300;
    desk_.probePresses();
    session_.inject(
        {"moveto", std::to_string(marginX), std::to_string(y), "sleep", "200", "click", "1", "sleep", "200"});
    auto presses = desk_.probePresses();
    auto run = nextRun("show", before);
    EXPECT_GT(run.value("frames", 0), 0) << run.dump();
    EXPECT_GT(run.value("durationMs", 0.0), 1000) << "the click came while the run was on: " << run.dump();
    ASSERT_EQ(presses.size(), 1u) << "the press in the margin falls through to the window below";
    EXPECT_EQ(presses[0].x, marginX);
}

std::string windowManagerName(const ::testing::TestParamInfo<Desktop>& test) {
    return test.param == Desktop::xfwm4 ? "Xfwm4Compositing" : "NoWindowManager";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, SlowGenieSummonTest,
                         ::testing::Values(Desktop::none, Desktop::xfwm4), windowManagerName);

INSTANTIATE_TEST_SUITE_P(WindowManagers, GenieSummonTest, ::testing::Values(Desktop::none, Desktop::xfwm4),
                         windowManagerName);

INSTANTIATE_TEST_SUITE_P(WindowManagers, SummonWithoutCompositorTest, ::testing::Values(Desktop::none),
                         [](const auto&) { return "NoWindowManager"; });
INSTANTIATE_TEST_SUITE_P(WindowManagers, SummonWithStoredPositionsTest, ::testing::Values(Desktop::none),
                         [](const auto&) { return "NoWindowManager"; });

INSTANTIATE_TEST_SUITE_P(WindowManagers, SummonTest, ::testing::Values(Desktop::none, Desktop::xfwm4),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, MinimiseTest, ::testing::Values(Desktop::xfwm4, Desktop::mutter),
                         [](const auto& test) { return test.param == Desktop::xfwm4 ? "Xfwm4" : "Mutter"; });

} // namespace
} // namespace zenmirl::e2e
