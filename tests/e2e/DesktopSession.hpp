#pragma once

#include "tests/support/Files.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zenmirl::e2e {

// A desktop test polls files the application has yet to write and shows logs that may not exist
// beside its failures: it reads files with readFileOrEmpty.
using mirl::testing::readFileOrEmpty;
using mirl::testing::TempFolder;
using mirl::testing::writeFile;

// A private desktop for one test: an Xvfb server on a free display, its own D-Bus session bus, a
// temporary home folder with every XDG folder inside it, and optionally a window manager. Every
// process it starts is ended by its pid when the session is destroyed, and the home folder removed.
class DesktopSession {
public:
    struct Options {
        // xfwm4 with its compositor; without it the display has no window manager at all.
        bool compositingWindowManager = false;
        // False leaves the session without a session bus (its address points nowhere).
        bool sessionBus = true;
        // mutter in X11 mode (it composites too) instead of xfwm4.
        bool mutter = false;
    };

    DesktopSession();
    explicit DesktopSession(Options options);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const std::filesystem::path& home() const { return home_; }
    const std::string& display() const { return display_; }
    std::filesystem::path dataHome() const { return home_ / ".local/share"; }
    std::filesystem::path configHome() const { return home_ / ".config"; }

    // The environment of a program run in the session: DISPLAY, the bus, HOME and the XDG folders.
    std::vector<std::string> environment() const;
    // Sets that environment on this process, for tests that open the display themselves.
    void enter() const;

    // Starts a program in the session; its output goes to `log` when given. The session ends it
    // (SIGKILL) at the latest when it is destroyed.
    pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log = {});
    // The exit status once the process has ended within the time, else nothing. A process killed by
    // a signal reports 128 + the signal number.
    std::optional<int> waitForExit(pid_t pid, double seconds);
    // Runs a program to its end and returns what it printed.
    std::string output(const std::vector<std::string>& argv);

    // Polls the condition every 50 ms until it holds or the time is up.
    static bool waitUntil(const std::function<bool()>& condition, double seconds);
    // The web content process of the application (a child named WebKitWebProcess), or 0. Read from
    // /proc, so that a new one is met within milliseconds of its start.
    static pid_t webProcessOf(pid_t app);

    // Whether a top-level window with that title is mapped and viewable.
    bool windowViewable(const std::string& title);
    // How many windows with that title are viewable.
    int viewableWindows(const std::string& title);
    // The root window as a PNG file.
    void screenshot(const std::filesystem::path& file);
    // Runs the XTEST injector (tests/e2e/xinject) with the steps.
    void inject(const std::vector<std::string>& steps);

private:
    void startDesktop();
    void stopAll();
    pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                int outputFd, int extraFd);
    std::string readLine(int fd, double seconds);

    Options options_;
    // Removed after the destructor has ended every process.
    TempFolder rootFolder_{"zenmirl-e2e"};
    std::filesystem::path root_ = rootFolder_.path();
    std::filesystem::path home_;
    std::string display_;
    std::string bus_;
    std::vector<pid_t> processes_;
};

} // namespace zenmirl::e2e
