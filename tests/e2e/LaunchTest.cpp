// The real application on a private desktop: launch, the page's handshake, the panel, typed changes
// on disk and in the sync folder, a second launch, quitting, and the faults that must not crash it.
#include "tests/e2e/AppTree.hpp"
#include "tests/e2e/DesktopSession.hpp"
#include "tests/e2e/FakeShortcutPortal.hpp"
#include "tests/e2e/XDesk.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace zenmirl::e2e {
namespace {

// Windows are looked up by this title, so it has to equal the one the application gives its panel.
constexpr const char* panelTitle = "Zenmirl";
// The paper of a panel at its default size, placed at the top of the 1280 × 800 screen.
constexpr const char* paperX = "640";
// The coordinates are text because they go straight into command arguments: the click in
// typeIntoPaper() and the crop in screenshot().
constexpr const char* paperY = "300";

// Besides its contents, the mere existence of this file is used by the tests as the sign that a
// copy has started.
std::filesystem::path recoveryFile(const DesktopSession& session) {
    return session.dataHome() / "Zenmirl/library.json";
}

bool recoveryHolds(const DesktopSession& session, const std::string& text) {
    return readFileOrEmpty(recoveryFile(session)).find("\"text\":\"" + text + "\"") != std::string::npos;
}

// What the store has made durable: the recovery file, or the journal beside it, which holds each
// note it appends as the recovery file does (the recovery file alone takes it only at a pause).
bool storedHolds(const DesktopSession& session, const std::string& text) {
    const std::string wanted = "\"text\":\"" + text + "\"";
    return readFileOrEmpty(recoveryFile(session)).find(wanted) != std::string::npos ||
           readFileOrEmpty(session.dataHome() / "Zenmirl/library.journal").find(wanted) != std::string::npos;
}

bool syncFolderHolds(const DesktopSession& session, const std::string& text) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(session.home() / "Documents/Zenmirl", error)) {
        if (entry.path().extension() == ".txt" && readFileOrEmpty(entry.path()) == text) {
            return true;
        }
    }
    return false;
}

class LaunchTest : public ::testing::Test {
protected:
    pid_t launch(DesktopSession& session, const AppTree& tree, std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), tree.executable().string());
        return session.spawn(arguments, log);
    }
    void typeIntoPaper(DesktopSession& session, const std::string& text) {
        session.inject({"moveto", paperX, paperY, "click", "1", "sleep", "200", "type", text});
    }
    // A picture of the screen to look at, taken once the paper shows: a compositor may take a few
    // seconds for a new window's first frame on a software renderer.
    void screenshot(DesktopSession& session, const std::string& name) {
        auto folder = std::filesystem::path(ZENMIRL_TREES_DIR) / "screenshots";
        std::filesystem::create_directories(folder);
        auto file = folder / (name + ".png");
        DesktopSession::waitUntil(
            [&] {
                session.screenshot(file);
                auto crop = std::string("1x1+") + paperX + "+" + paperY;
                auto brightness = session.output(
                    {"convert", file.string(), "-crop", crop, "-format", "%[fx:intensity]", "info:"});
                return !brightness.empty() && std::atof(brightness.c_str()) > 0.5;
            },
            15);
    }
    std::string output() const { return readFileOrEmpty(log); }

    // The name comes from the running test, which exists by the time gtest constructs the fixture.
    std::filesystem::path log =
        std::filesystem::path(ZENMIRL_TREES_DIR) /
        (::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".log"));

    void SetUp() override {
        // A parameterised test has a slash in its name, as in ".../xfwm4", so its log lies one
        // folder deeper and that folder has to be made too.
        std::filesystem::create_directories(log.parent_path());
        // A log left by an earlier run could otherwise satisfy a search for a message.
        std::filesystem::remove(log);
    }
};

struct DesktopCase {
    // This becomes part of the test's name, where gtest accepts only letters, digits and
    // underscores.
    const char* name;
    bool compositor;
};

class TypingTest : public LaunchTest, public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(TypingTest, ThePanelOpensAndEveryTypedChangeReachesTheRecoveryFileAndTheSyncFolder) {
    // The first flag is the compositing window manager, which varies here; the second is the
    // session bus, which stays on.
    DesktopSession session({GetParam().compositor, true});
    AppTree tree(AppTree::Page::standIn);
    pid_t app = launch(session, tree);
    // An assertion and not an expectation: without a window the keys below would go nowhere, and
    // the later failures would say nothing new.
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable(panelTitle); }, 30))
        << output();

    typeIntoPaper(session, "alpha");
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return recoveryHolds(session, "alpha"); }, 15)) << output();
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return syncFolderHolds(session, "alpha"); }, 10)) << output();
    screenshot(session, std::string("typing-") + GetParam().name);

    // SIGTERM has to lead to an orderly quit with status 0.
    kill(app, SIGTERM);
    EXPECT_EQ(session.waitForExit(app, 15), 0) << output();
    // Checked again once the process is gone, so a last write on the way out that lost the text
    // would show.
    EXPECT_TRUE(recoveryHolds(session, "alpha"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, TypingTest,
                         ::testing::Values(DesktopCase{"noWindowManager", false}, DesktopCase{"xfwm4", true}),
                         [](const auto& test) { return std::string(test.param.name); });

struct QuitCase {
    const char* name;
    std::vector<std::string> steps;
    // The page's process is held for a second across the quit, as a loaded machine can hold it.
    bool busyPage = false;
};

class QuitTest : public LaunchTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitTest, QuittingRightAfterTypingKeepsTheLastChange) {
    DesktopSession session;
    AppTree tree(AppTree::Page::standIn);
    pid_t app = launch(session, tree);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable(panelTitle); }, 30))
        << output();
    typeIntoPaper(session, "first");
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return recoveryHolds(session, "first"); }, 15)) << output();

    pid_t web = DesktopSession::webProcessOf(app);
    ASSERT_GT(web, 0);
    if (GetParam().busyPage)
        kill(web, SIGSTOP);
    session.inject({"type", "x"});
    if (GetParam().steps.empty()) {
        kill(app, SIGTERM);
    } else {
        session.inject(GetParam().steps);
    }
    if (GetParam().busyPage) {
        DesktopSession::waitUntil([] { return false; }, 1);
        kill(web, SIGCONT);
    }
    EXPECT_EQ(session.waitForExit(app, 15), 0) << output();
    EXPECT_TRUE(recoveryHolds(session, "firstx")) << readFileOrEmpty(recoveryFile(session));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, QuitTest,
    ::testing::Values(QuitCase{"sigterm", {}},
                      QuitCase{"controlQ", {"keydown", "Control_L", "tap", "q", "keyup", "Control_L"}},
                      QuitCase{"controlQWhileThePageIsBusy",
                               {"keydown", "Control_L", "tap", "q", "keyup", "Control_L"},
                               true}),
    [](const auto& test) { return std::string(test.param.name); });

class SecondLaunchTest : public LaunchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SecondLaunchTest, ASecondLaunchBringsTheRunningCopyForwardAndExits) {
    // The parameter turns the session bus on or off, so the hand-over to the running copy is
    // tested with and without it.
    DesktopSession session({false, GetParam()});
    AppTree tree(AppTree::Page::standIn);
    pid_t first = launch(session, tree, {"--background"});
    // A background start shows no window to wait for, so the recovery file tells that the first
    // copy is up.
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return std::filesystem::exists(recoveryFile(session)); }, 30))
        << output();
    EXPECT_FALSE(session.windowViewable(panelTitle));

    pid_t second = launch(session, tree);
    EXPECT_EQ(session.waitForExit(second, 20), 0) << output();
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable(panelTitle); }, 20))
        << output();
    // Exactly one window: the second launch brought up the first copy's panel and opened none of
    // its own.
    EXPECT_EQ(session.viewableWindows(panelTitle), 1);
    // No status after 0.2 seconds means that the first copy is still running.
    EXPECT_FALSE(session.waitForExit(first, 0.2).has_value());
}

INSTANTIATE_TEST_SUITE_P(Buses, SecondLaunchTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "sessionBus" : "noSessionBus"; });

struct ToggleCase {
    const char* name;
    DesktopSession::Options desktop;
};

class ToggleTest : public LaunchTest, public ::testing::WithParamInterface<ToggleCase> {
protected:
    // Runs a command launch to its end: it only hands the command over, so it is quick.
    void command(DesktopSession& session, const AppTree& tree, const std::string& flag) {
        // A failure here is recorded but does not end the calling test, which goes on to its next
        // step.
        EXPECT_EQ(session.waitForExit(launch(session, tree, {flag}), 10), 0) << flag << "\n" << output();
    }
};

TEST_P(ToggleTest, TheToggleCommandStartsShowsForTypingAndHidesAndHideAloneStartsNothing) {
    DesktopSession session(GetParam().desktop);
    AppTree tree(AppTree::Page::standIn);
    command(session, tree, "--hide");
    EXPECT_FALSE(std::filesystem::exists(recoveryFile(session)));

    pid_t app = launch(session, tree, {"--toggle"});
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable(panelTitle); }, 30))
        << output();
    XDesk desk(session.display());
    auto focused = [&] {
        return DesktopSession::waitUntil([&] { return desk.hasFocus(panelTitle, 500); }, 10);
    };
    // No click: the keys reach the paper only if the panel came with the keyboard focus.
    EXPECT_TRUE(focused());
    session.inject({"sleep", "300", "type", "cold"});
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return recoveryHolds(session, "cold"); }, 15)) << output();

    command(session, tree, "--toggle");
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return !session.windowViewable(panelTitle); }, 10))
        << output();
    command(session, tree, "--toggle");
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable(panelTitle); }, 10))
        << output();
    EXPECT_TRUE(focused());
    session.inject({"sleep", "300", "type", "warm"});
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return recoveryHolds(session, "coldwarm"); }, 15))
        << readFileOrEmpty(recoveryFile(session));

    command(session, tree, "--hide");
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return !session.windowViewable(panelTitle); }, 10))
        << output();
    command(session, tree, "--show");
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable(panelTitle); }, 10))
        << output();
    EXPECT_FALSE(session.waitForExit(app, 0.2).has_value());
    kill(app, SIGTERM);
    EXPECT_EQ(session.waitForExit(app, 15), 0) << output();
}

INSTANTIATE_TEST_SUITE_P(Desktops, ToggleTest,
                         ::testing::Values(ToggleCase{"xfwm4SessionBus", {true, true}},
                                           ToggleCase{"noWindowManagerNoBus", {false, false}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LaunchTest, WhereTheDesktopOffersTheShortcutPortalItsShortcutTogglesThePanel) {
    DesktopSession session;
    // This comes before the portal is made, because the portal connects to the bus that the
    // process's environment names.
    session.enter();
    // The portal takes its name before the launch, so the application finds it there when it
    // starts.
    FakeShortcutPortal portal;
    AppTree tree(AppTree::Page::standIn);
    pid_t app = launch(session, tree, {"--background"});
    ASSERT_TRUE(DesktopSession::waitUntil(
        [&] {
            // The portal answers only while the test runs the main context. Without this call in
            // the loop the requests would stay unanswered and the wait would run out.
            FakeShortcutPortal::pump();
            return !portal.bound().empty();
        },
        30))
        << output();
    // The lines below use index 0, so the count is asserted first.
    ASSERT_EQ(portal.bound().size(), 1u);
    EXPECT_EQ(portal.bound()[0].description, "显示或隐藏便笺");
    EXPECT_FALSE(session.windowViewable(panelTitle));

    // The id is the application's own choice, so it is taken from what was bound and not written
    // out here.
    portal.press(portal.bound()[0].id);
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable(panelTitle); }, 15))
        << output();
    // The wait above has seen the panel open, so this second press meets a visible panel and must
    // hide it.
    portal.press(portal.bound()[0].id);
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return !session.windowViewable(panelTitle); }, 15))
        << output();
    kill(app, SIGTERM);
    EXPECT_EQ(session.waitForExit(app, 15), 0) << output();
}

TEST_F(LaunchTest, ADeadWebProcessIsReplacedAndWhatWasTypedMeanwhileLandsAtTheCaret) {
    ASSERT_TRUE(realPageBuilt()) << "the build makes the editor page";
    DesktopSession session;
    AppTree tree(AppTree::Page::real);
    pid_t app = launch(session, tree);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable(panelTitle); }, 30))
        << output();
    // The click's mousedown reaches the page on a queue of its own, which keys can overtake on a
    // loaded machine; handled after the keys below, it would put the caret back at the end. So the
    // keys wait for it a little longer than a user would.
    session.inject({"moveto", paperX, paperY, "click", "1", "sleep", "800", "type", "alphabeta"});
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return storedHolds(session, "alphabeta"); }, 15)) << output();
    // The caret moves back into the text; the key typed there shows that the page has it.
    session.inject({"tap", "Left", "tap", "Left", "tap", "Left", "tap", "Left", "type", "x"});
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return storedHolds(session, "alphaxbeta"); }, 15))
        << readFileOrEmpty(recoveryFile(session));

    pid_t web = DesktopSession::webProcessOf(app);
    ASSERT_GT(web, 0);
    kill(web, SIGKILL);
    // The new content process is stopped as soon as it exists, so that the keys below are typed
    // while no page is there to take them.
    pid_t next = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((next = DesktopSession::webProcessOf(app)) == 0 || next == web) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no new web content process\n" << output();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(next, SIGSTOP);
    session.inject({"type", "mn", "tap", "BackSpace", "type", "o", "sleep", "300"});
    kill(next, SIGCONT);

    // The page comes back with the stored text, the caret where it was, and what was typed at it.
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return storedHolds(session, "alphaxmobeta"); }, 20))
        << readFileOrEmpty(recoveryFile(session)) << output();
    // Typing goes on at the caret, with no click to put it there.
    session.inject({"type", "y"});
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return storedHolds(session, "alphaxmoybeta"); }, 15))
        << readFileOrEmpty(recoveryFile(session));
    EXPECT_FALSE(session.waitForExit(app, 0.2).has_value());
    kill(app, SIGTERM);
    EXPECT_EQ(session.waitForExit(app, 15), 0) << output();
}

TEST_F(LaunchTest, AMissingEditorPageStopsTheProcessWithTheFatalMessage) {
    DesktopSession session;
    AppTree tree(AppTree::Page::missing);
    pid_t app = launch(session, tree);
    auto status = session.waitForExit(app, 30);
    // The status is read on the next line, so a process that is still running must end the test
    // here.
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_NE(output().find("Missing bundled editor. Build the application tree with scripts/build.sh."),
              std::string::npos)
        << output();
    EXPECT_FALSE(session.windowViewable(panelTitle));
}

TEST_F(LaunchTest, ASettingsFileThatDoesNotParseCountsAsEmpty) {
    DesktopSession session;
    std::filesystem::create_directories(session.configHome() / "Zenmirl");
    writeFile(session.configHome() / "Zenmirl/settings.json", "{\"editorFontSize\": 20,");
    AppTree tree(AppTree::Page::standIn);
    pid_t app = launch(session, tree);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable(panelTitle); }, 30))
        << output();
    // The handshake records the first launch, replacing the broken file with a whole one.
    ASSERT_TRUE(DesktopSession::waitUntil(
        [&] {
            auto settings = nlohmann::json::parse(
                readFileOrEmpty(session.configHome() / "Zenmirl/settings.json"), nullptr, false);
            return settings.is_object() && settings.value("hasLaunched", false);
        },
        15));
    kill(app, SIGTERM);
    EXPECT_EQ(session.waitForExit(app, 15), 0) << output();
}

TEST_F(LaunchTest, TheRealEditorPageTakesTypedText) {
    ASSERT_TRUE(realPageBuilt()) << "the build makes the editor page";
    DesktopSession session({true, true});
    AppTree tree(AppTree::Page::real);
    pid_t app = launch(session, tree);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable(panelTitle); }, 30))
        << output();
    typeIntoPaper(session, "hello");
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return recoveryHolds(session, "hello"); }, 15))
        << readFileOrEmpty(recoveryFile(session));
    EXPECT_TRUE(session.windowViewable(panelTitle));
    screenshot(session, "real-page");
    kill(app, SIGTERM);
    EXPECT_EQ(session.waitForExit(app, 15), 0) << output();
}

} // namespace
} // namespace zenmirl::e2e
