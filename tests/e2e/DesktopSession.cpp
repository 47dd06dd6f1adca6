#include "tests/e2e/DesktopSession.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zenmirl::e2e {

namespace {

// The result borrows the strings' buffers, so the strings must outlive it unchanged. The closing
// null is what the spawn call needs to find the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

// The first display from 100 on that no X server on this machine holds. Lock files in /tmp only tell
// of servers that share this /tmp, but the abstract socket "@/tmp/.X11-unix/XN" is shared by all in the
// network namespace, a server in another root or container included, and clients try it first: on a
// display whose abstract socket another server holds, the application reached that server instead.
int freeDisplay() {
    std::string sockets = readFileOrEmpty("/proc/net/unix");
    for (int display = 100;; ++display) {
        // The socket's path ends its line whether it is bound in the abstract namespace ("@" before
        // it) or in the file system. Appended piece by piece: GCC 12 at -O3 warns falsely
        // (-Wrestrict) on "literal" + std::string.
        const std::string number = std::to_string(display);
        std::string socket("/tmp/.X11-unix/X"), lock("/tmp/.X");
        socket.append(number).append("\n");
        lock.append(number).append("-lock");
        if (sockets.find(socket) == std::string::npos && !std::filesystem::exists(lock)) {
            return display;
        }
    }
}

} // namespace

DesktopSession::DesktopSession() : DesktopSession(Options{}) {}

DesktopSession::DesktopSession(Options options) : options_(options), home_(root_ / "home") {
    // A destructor does not run for a constructor that throws: whatever started is ended here.
    try {
        startDesktop();
    } catch (...) {
        stopAll();
        throw;
    }
}

void DesktopSession::startDesktop() {
    for (const char* folder : {".local/share", ".config", ".cache", ".local/state", "runtime"}) {
        std::filesystem::create_directories(home_ / folder);
    }
    std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);

    int pipeFds[2];
    std::string number;
    // A display taken meanwhile by another server makes this one exit at once; the next is tried.
    for (int attempt = 0; attempt < 5 && number.empty(); ++attempt) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        std::string displayName(":");
        displayName.append(std::to_string(freeDisplay()));
        start({"Xvfb", displayName, "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
              -1, pipeFds[1]);
        close(pipeFds[1]);
        number = readLine(pipeFds[0], 20);
        close(pipeFds[0]);
    }
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;

    if (options_.sessionBus) {
        std::filesystem::create_directories(root_ / "bus");
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        int log = open((root_ / "dbus.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        start({"dbus-daemon", "--session", "--nofork", "--nosyslog",
               "--address=unix:dir=" + (root_ / "bus").string(), "--print-address=3"},
              {}, log, pipeFds[1]);
        close(log);
        close(pipeFds[1]);
        bus_ = readLine(pipeFds[0], 20);
        close(pipeFds[0]);
        if (bus_.empty()) {
            throw std::runtime_error("dbus-daemon did not start: " + readFileOrEmpty(root_ / "dbus.log"));
        }
    } else {
        bus_ = "unix:path=" + (root_ / "no-session-bus").string();
    }
    if (options_.mutter)
        spawn({"mutter", "--x11", "--replace", "--sm-disable"}, root_ / "mutter.log");
    else if (options_.compositingWindowManager)
        // Without vblank the compositor paints each damage at once: on Xvfb a vblank mode waits for
        // frames that never come, leaving the screen stale.
        spawn({"xfwm4", "--compositor=on", "--vblank=off", "--sm-client-disable"}, root_ / "xfwm4.log");
    if (options_.mutter || options_.compositingWindowManager) {
        waitUntil(
            [this] {
                return output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                       std::string::npos;
            },
            20);
    }
}

DesktopSession::~DesktopSession() {
    stopAll();
}

void DesktopSession::stopAll() {
    // Newest first: the application before the bus and the server it uses.
    std::vector<pid_t> running(processes_.rbegin(), processes_.rend());
    for (pid_t pid : running) {
        if (kill(pid, SIGTERM) == 0 && !waitForExit(pid, 3)) {
            kill(pid, SIGKILL);
            waitForExit(pid, 3);
        }
    }
}

// The list is built from nothing and takes just PATH from the test's own environment, so the
// user's display, bus and folders do not leak into a program under test.
std::vector<std::string> DesktopSession::environment() const {
    std::vector<std::string> env = {
        "DISPLAY=" + display_,
        "DBUS_SESSION_BUS_ADDRESS=" + bus_,
        // No system bus: sleep and wake notices degrade to none.
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (root_ / "no-system-bus").string(),
        "HOME=" + home_.string(),
        "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
        "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
        "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
        "XDG_STATE_HOME=" + (home_ / ".local/state").string(),
        "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
        "GDK_BACKEND=x11",
        "LANG=C.UTF-8",
        "NO_AT_BRIDGE=1",
    };
    if (const char* path = std::getenv("PATH")) {
        env.push_back(std::string("PATH=") + path);
    }
    return env;
}

void DesktopSession::enter() const {
    for (const auto& entry : environment()) {
        // The split is at the first equals sign because values may hold more:
        // DBUS_SESSION_BUS_ADDRESS=unix:path=/x gives the value unix:path=/x.
        auto equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

// Common path for the helpers: input comes from /dev/null, outputFd serves both output streams, or
// -1 discards them, and extraFd appears in the child as descriptor 3. An empty environment means
// the session's own. The caller keeps ownership of both descriptors and closes them itself.
pid_t DesktopSession::start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                            int outputFd, int extraFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    } else {
        // Nothing a helper prints may hold the test's own output open after the test.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // dup2 onto itself would keep close-on-exec set, so fd 3 is always a copy.
    int copy = extraFd == 3 ? fcntl(extraFd, F_DUPFD_CLOEXEC, 10) : extraFd;
    if (copy >= 0) {
        posix_spawn_file_actions_adddup2(&actions, copy, 3);
    }
    // Copies are needed because the spawn call takes writable character pointers, which the const
    // parameters cannot give.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment.empty() ? this->environment() : environment;
    pid_t pid = 0;
    // The two pointer vectors are temporaries that live until this whole expression ends, long
    // enough for the call. The call returns an error number instead of setting errno.
    int result =
        posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, pointers(args).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    if (copy != extraFd) {
        close(copy);
    }
    if (result != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    // Recorded only after success, so stopAll() meets no pid that was not started.
    processes_.push_back(pid);
    return pid;
}

pid_t DesktopSession::spawn(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    int fd = -1;
    if (!log.empty()) {
        // Append mode lets several programs started with the same log add to it.
        fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    pid_t pid = start(argv, {}, fd, -1);
    // The child has its own duplicates by now, so closing this one does not cut off its log.
    if (fd >= 0) {
        close(fd);
    }
    return pid;
}

// Polls without blocking, at least once even when seconds is zero. Ending takes the pid out of
// processes_, so a second call for the same process finds no child and returns nothing.
std::optional<int> DesktopSession::waitForExit(pid_t pid, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            std::erase(processes_, pid);
            // An exit with 2 gives 2; death by SIGKILL, signal 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // waitpid fails when the pid is no child of this process or was already reaped; the caller
        // sees the same empty result as for a timeout.
        if (done < 0) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// Returns standard output and standard error mixed, since start() points both at the pipe.
std::string DesktopSession::output(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    pid_t pid = start(argv, {}, pipeFds[1], -1);
    // While this write end stayed open, the read loop below would not see the end of the output.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t length;
    // The pipe is drained before waiting for the exit, because a child that filled it would block
    // and not end.
    while ((length = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(length));
    }
    close(pipeFds[0]);
    waitForExit(pid, 30);
    return text;
}

pid_t DesktopSession::webProcessOf(pid_t app) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0) {
            continue;
        }
        // "PID (NAME) STATE PARENT ...": the name may hold spaces and parentheses.
        std::string stat = readFileOrEmpty(entry.path() / "stat");
        auto open = stat.find('(');
        auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == app && stat.compare(open + 1, 15, "WebKitWebProces") == 0) {
            return pid;
        }
    }
    return 0;
}

// The condition is tested before the clock, so one that already holds succeeds even with zero
// seconds. The deadline is not checked while the condition runs, so a slow one can overrun it.
bool DesktopSession::waitUntil(const std::function<bool()>& condition, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Lists the window tree first, then asks about each matching window separately, because the tree
// output does not say whether a window is shown.
int DesktopSession::viewableWindows(const std::string& title) {
    std::istringstream tree(output({"xwininfo", "-root", "-tree"}));
    std::string line;
    int count = 0;
    std::string quoted = "\"" + title + "\"";
    while (std::getline(tree, line)) {
        auto at = line.find(quoted);
        if (at == std::string::npos) {
            continue;
        }
        // The id stands before the quoted text: from a line starting with spaces, 0x1c00003 and
        // the title, trimming leaves 0x1c00003.
        std::string id = line.substr(0, at);
        id.erase(0, id.find_first_not_of(' '));
        id = id.substr(0, id.find(' '));
        // IsViewable means that the window and its ancestors are all mapped; a mapped window
        // inside an unmapped parent does not count.
        if (output({"xwininfo", "-id", id}).find("Map State: IsViewable") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

bool DesktopSession::windowViewable(const std::string& title) {
    return viewableWindows(title) > 0;
}

void DesktopSession::screenshot(const std::filesystem::path& file) {
    output({"import", "-display", display_, "-window", "root", file.string()});
}

void DesktopSession::inject(const std::vector<std::string>& steps) {
    std::vector<std::string> argv = {ZENMIRL_XINJECT, "-d", display_};
    argv.insert(argv.end(), steps.begin(), steps.end());
    // output() waits for the injector, so on return it has normally finished its steps.
    output(argv);
}

// Returns the text before the newline, or what had arrived when the pipe ended or time ran out.
// The callers take an empty result as a failed start.
std::string DesktopSession::readLine(int fd, double seconds) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting in slices of 100 ms lets the loop check its deadline while the pipe is silent.
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        char c;
        // One byte at a time, so nothing after the newline is taken from the pipe.
        ssize_t length = read(fd, &c, 1);
        if (length <= 0 || c == '\n') {
            break;
        }
        line += c;
    }
    return line;
}

} // namespace zenmirl::e2e
