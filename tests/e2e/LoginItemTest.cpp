// The login entry on a private desktop: written and removed where the session looks for it, an entry
// that the session settings switched off counts as none, failures leave what was there, and the
// entry's Exec line, run as a session runs it, starts the application in the background.
#include "platform/linux/desktop/LinuxLoginItem.hpp"
#include "tests/e2e/AppTree.hpp"
#include "tests/e2e/DesktopSession.hpp"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace zenmirl::e2e {
namespace {

// Gives the text after the first line that begins exactly with "Exec=", whose length is 5, or an
// empty string if there is none.
std::string execLine(const std::string& entry) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Exec="))
            return line.substr(5);
    return {};
}

// The order of the members matters: the entry's path is built from the session's configuration
// folder, and the item from that path.
class LoginItemTest : public ::testing::Test {
protected:
    DesktopSession session;
    std::filesystem::path entry = session.configHome() / "autostart/zenmirl.desktop";
    platform::linux_::LinuxLoginItem item{entry};
};

TEST_F(LoginItemTest, SwitchingOnWritesTheAutostartEntryAndOffRemovesIt) {
    EXPECT_FALSE(item.enabled());
    item.setEnabled(true);
    ASSERT_TRUE(std::filesystem::is_regular_file(entry));
    std::string text = readFileOrEmpty(entry);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
    EXPECT_EQ(execLine(text), "zenmirl --background");
    EXPECT_TRUE(item.enabled());

    writeFile(entry, "[Desktop Entry]\nType=Application\nExec=zenmirl\n");
    item.setEnabled(true);
    EXPECT_EQ(execLine(readFileOrEmpty(entry)), "zenmirl")
        << "an entry that starts the application is the user's";

    item.setEnabled(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(item.enabled());
    EXPECT_NO_THROW(item.setEnabled(false));
}

TEST_F(LoginItemTest, AnEntryTheSessionSettingsSwitchedOffCountsAsNoneAndIsWrittenAnew) {
    struct Case {
        std::string line;
        bool enabled;
    };
    const Case cases[] = {
        {"Hidden=true", false},
        {"Hidden = true", false},
        {"X-GNOME-Autostart-enabled=false", false},
        {"Hidden=false", true},
        {"X-GNOME-Autostart-enabled=true", true},
        {"[Desktop Action other]\nHidden=true", true},
    };
    for (const auto& c : cases) {
        writeFile(entry, "[Desktop Entry]\nType=Application\nExec=zenmirl --background\n" + c.line + "\n");
        EXPECT_EQ(item.enabled(), c.enabled) << c.line;
        item.setEnabled(true);
        EXPECT_TRUE(item.enabled()) << c.line;
    }
}

TEST_F(LoginItemTest, AnEntryThatCannotBeWrittenOrRemovedThrowsAndLeavesWhatWasThere) {
    writeFile(session.configHome() / "autostart", "a file where the folder belongs");
    EXPECT_THROW(item.setEnabled(true), std::system_error);
    EXPECT_EQ(readFileOrEmpty(session.configHome() / "autostart"), "a file where the folder belongs");
    EXPECT_FALSE(item.enabled());

    std::filesystem::remove(session.configHome() / "autostart");
    std::filesystem::create_directories(entry / "inside");
    EXPECT_FALSE(item.enabled()) << "a folder under the entry's name starts nothing";
    EXPECT_THROW(item.setEnabled(false), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory(entry / "inside"));
}

TEST_F(LoginItemTest, TheEntrysExecStartsTheApplicationInTheBackground) {
    AppTree tree(AppTree::Page::standIn);
    item.setEnabled(true);
    std::string exec = execLine(readFileOrEmpty(entry));
    // As the session runs it: through the shell, with the folder that holds zenmirl on the path.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (tree.executable().parent_path().string() + ":" + path).c_str(), 1);
    auto log = session.home() / "../login.log";
    pid_t app = session.spawn({"/bin/sh", "-c", "exec " + exec}, log);
    ::setenv("PATH", path.c_str(), 1);

    auto recovery = session.dataHome() / "Zenmirl/library.json";
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return std::filesystem::exists(recovery); }, 60))
        << readFileOrEmpty(log);
    EXPECT_FALSE(DesktopSession::waitUntil([&] { return session.windowViewable("Zenmirl"); }, 3))
        << "started in the background, the paper stays up";
    EXPECT_FALSE(session.waitForExit(app, 0.2).has_value()) << readFileOrEmpty(log);

    EXPECT_EQ(session.waitForExit(session.spawn({tree.executable().string(), "--show"}), 20), 0);
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return session.windowViewable("Zenmirl"); }, 20))
        << "the copy the entry started answers a summons\n"
        << readFileOrEmpty(log);
    ::kill(app, SIGTERM);
    EXPECT_TRUE(session.waitForExit(app, 10));
}

} // namespace
} // namespace zenmirl::e2e
