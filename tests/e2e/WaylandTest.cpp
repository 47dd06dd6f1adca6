// The real application natively on Wayland: a headless sway (run as an unprivileged user, as sway
// refuses root), a virtual pointer and keyboard, and a plain window below the panel. The panel is a
// layer surface at the top of the output; the toggle command shows it for typing and hides it, its
// shadow margin lets a click through to the window below, and an upward push at the top edge over
// the edge strip shows it without taking the keyboard.
#include "tests/e2e/DesktopSession.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zenmirl::e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;
// The output's size, and points on the paper and in the panel's left shadow margin at its default
// place (the paper spans x 250…1030 from the top of the screen down to y 520).
constexpr int width = 1280, height = 800;
constexpr int paperX = 640, paperY = 200;
constexpr int marginX = 160, marginY = 300;

std::vector<char*> pointers(std::vector<std::string>& items) {
    std::vector<char*> result;
    for (auto& item : items)
        result.push_back(item.data());
    result.push_back(nullptr);
    return result;
}

// Starts a program with no input and its output in the log; -1 when it cannot start.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> environment, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(),
                              pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// A child process with pipes to its standard input and from its standard output.
struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    std::string pending;

    Child(std::vector<std::string> argv, std::vector<std::string> environment, const fs::path& log) {
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int result = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(),
                                  pointers(environment).data());
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
        fcntl(out, F_SETFL, O_NONBLOCK);
        if (result != 0)
            throw std::runtime_error("cannot start " + argv[0]);
    }
    ~Child() {
        close(in);
        close(out);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void send(const std::string& line) {
        std::string text = line + "\n";
        if (write(in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("write failed");
    }
    // Waits for a line that starts with the prefix; the lines before it are dropped.
    bool waitForLine(const std::string& prefix, double seconds) {
        return DesktopSession::waitUntil(
            [&] {
                char buffer[512];
                ssize_t length;
                while ((length = read(out, buffer, sizeof buffer)) > 0)
                    pending.append(buffer, static_cast<size_t>(length));
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                    std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    if (line.starts_with(prefix))
                        return true;
                }
                return false;
            },
            seconds);
    }
    // Whether such a line came by now.
    bool saidSoFar(const std::string& prefix) { return waitForLine(prefix, 0); }
    std::optional<int> waitForExit(double seconds) {
        int status = 0;
        bool ended =
            DesktopSession::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        if (!ended)
            return std::nullopt;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (system("command -v sway grim setpriv >/dev/null") != 0)
            GTEST_SKIP() << "sway, grim and setpriv are needed";
        home_ = homeFolder_.emplace("zenmirl-wayland").path();
        fs::create_directories(home_ / "runtime");
        fs::permissions(home_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        startSway();
        settleAsReturningUser();
        pointer_ = std::make_unique<Child>(std::vector<std::string>{ZENMIRL_WLINJECT}, environment(),
                                           log("wlinject"));
        below_ = std::make_unique<Child>(std::vector<std::string>{ZENMIRL_WLWINDOW}, environment(),
                                         log("wlwindow"));
        ASSERT_TRUE(below_->waitForLine("mapped", 20)) << readFileOrEmpty(log("wlwindow"));
        pointer({"abs", std::to_string(width / 2), std::to_string(height - 20)});
    }

    void TearDown() override {
        pointer_.reset();
        below_.reset();
        if (sway_ > 0) {
            kill(sway_, SIGTERM);
            waitpid(sway_, nullptr, 0);
        }
        homeFolder_.reset();
        swayFolder_.reset();
    }

    // sway drops no privileges by itself and refuses to run as root: as root it runs as nobody, in a
    // runtime folder of its own; clients reach it by the socket's full path.
    void startSway() {
        swayRuntime_ = swayFolder_.emplace("zenmirl-sway").path();
        fs::path config = swayRuntime_ / "config";
        writeFile(config, "xwayland disable\ndefault_border none\noutput HEADLESS-1 resolution " +
                              std::to_string(width) + "x" + std::to_string(height) + "\n");
        std::vector<std::string> argv{"sway", "-c", config.string()};
        if (getuid() == 0) {
            if (chown(swayRuntime_.c_str(), nobody, nobody) != 0 || chmod(config.c_str(), 0644) != 0)
                throw std::runtime_error("cannot hand the runtime folder over");
            argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        }
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + swayRuntime_.string(), "WLR_BACKENDS=headless",
                                     "WLR_LIBINPUT_NO_DEVICES=1", "HOME=" + swayRuntime_.string(),
                                     std::string("PATH=") + std::getenv("PATH")};
        sway_ = spawn(argv, env, log("sway"));
        ASSERT_GT(sway_, 0);
        ASSERT_TRUE(DesktopSession::waitUntil(
            [&] {
                std::error_code error;
                for (const auto& entry : fs::directory_iterator(swayRuntime_, error))
                    if (entry.path().filename().string().starts_with("wayland-") && entry.is_socket())
                        socket_ = entry.path();
                return !socket_.empty();
            },
            20))
            << readFileOrEmpty(log("sway"));
    }

    std::vector<std::string> environment() const {
        return {"WAYLAND_DISPLAY=" + socket_.string(),
                "XDG_SESSION_TYPE=wayland",
                "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
                "HOME=" + home_.string(),
                "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
                "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "no-bus").string(),
                "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home_ / "no-bus").string(),
                "LANG=C.UTF-8",
                "NO_AT_BRIDGE=1",
                std::string("PATH=") + std::getenv("PATH")};
    }

    fs::path log(const std::string& name) const { return home_ / (name + ".log"); }
    fs::path recoveryFile() const { return home_ / ".local/share/Zenmirl/library.json"; }
    bool recoveryHolds(const std::string& text) const {
        return readFileOrEmpty(recoveryFile()).find("\"text\":\"" + text + "\"") != std::string::npos;
    }

    void settleAsReturningUser() {
        fs::create_directories(home_ / ".config/Zenmirl");
        nlohmann::json settings{
            {"hasLaunched", true},
            {"onboarding", {{"step", 7}, {"done", true}, {"demoID", ""}, {"waiting", false}}}};
        writeFile(home_ / ".config/Zenmirl/settings.json", settings.dump());
    }

    void pointer(std::vector<std::string> words) {
        if (words.front() == "abs") {
            words.push_back(std::to_string(width));
            words.push_back(std::to_string(height));
        }
        std::string line;
        for (const auto& word : words)
            line += (line.empty() ? "" : " ") + word;
        pointer_->send(line);
        ASSERT_TRUE(pointer_->waitForLine("ok", 10)) << line;
    }

    // Runs the application with the arguments; a command launch returns at once.
    pid_t launch(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), ZENMIRL_APP);
        return spawn(arguments, environment(), log("zenmirl"));
    }
    void command(const std::string& flag) {
        pid_t pid = launch({flag});
        int status = -1;
        EXPECT_TRUE(DesktopSession::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10))
            << flag;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << flag;
    }

    // A capture of the output, kept beside the build for looking at.
    fs::path screenshot(const std::string& name) {
        fs::path folder = ZENMIRL_SHOTS;
        fs::create_directories(folder);
        fs::path file = folder / ("wayland-" + name + ".png");
        std::string line = "env WAYLAND_DISPLAY=" + socket_.string() +
                           " XDG_RUNTIME_DIR=" + (home_ / "runtime").string() + " grim " + file.string() +
                           " 2>/dev/null";
        return system(line.c_str()) == 0 ? file : fs::path();
    }
    // Whether the paper shows at its default place: a bright pixel where the window below is dark.
    bool paperShown(const std::string& name) {
        fs::path file = screenshot(name);
        std::string probe = "convert " + file.string() + " -crop 1x1+" + std::to_string(paperX) + "+" +
                            std::to_string(paperY) + " -format '%[fx:intensity]' info: 2>/dev/null";
        FILE* pipe = popen(probe.c_str(), "r");
        char text[64] = {};
        bool read = pipe && std::fgets(text, sizeof text, pipe);
        if (pipe)
            pclose(pipe);
        return !file.empty() && read && std::atof(text) > 0.8;
    }
    bool waitForPaper(bool shown, const std::string& name, double seconds = 15) {
        return DesktopSession::waitUntil([&] { return paperShown(name) == shown; }, seconds);
    }

    std::optional<TempFolder> homeFolder_, swayFolder_;
    fs::path home_;
    fs::path swayRuntime_;
    fs::path socket_;
    pid_t sway_ = -1;
    std::unique_ptr<Child> pointer_;
    std::unique_ptr<Child> below_;
};

TEST_F(WaylandTest, ThePanelTogglesForTypingLetsItsMarginClickThroughAndComesByTheEdgeWithoutFocus) {
    pid_t app = launch({"--toggle"});
    ASSERT_TRUE(waitForPaper(true, "toggle", 40)) << readFileOrEmpty(log("zenmirl"));
    pointer_->send("type cold");
    ASSERT_TRUE(pointer_->waitForLine("ok", 10));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return recoveryHolds("cold"); }, 15))
        << readFileOrEmpty(log("zenmirl"));

    command("--toggle");
    EXPECT_TRUE(waitForPaper(false, "toggled-off")) << readFileOrEmpty(log("zenmirl"));
    command("--toggle");
    EXPECT_TRUE(waitForPaper(true, "toggled-on")) << readFileOrEmpty(log("zenmirl"));

    // The pointer over the paper, then a click in the margin beside it: the window below gets it.
    pointer({"abs", std::to_string(paperX), std::to_string(paperY)});
    pointer({"abs", std::to_string(marginX), std::to_string(marginY)});
    // As a hand would, the click comes after the application has seen the pointer in the margin.
    usleep(500000);
    EXPECT_FALSE(below_->saidSoFar("press"));
    pointer({"press"});
    pointer({"release"});
    EXPECT_TRUE(below_->waitForLine("press", 10)) << "the click in the margin reached the window below";

    command("--hide");
    EXPECT_TRUE(waitForPaper(false, "hidden")) << readFileOrEmpty(log("zenmirl"));

    // The edge push: to the top edge, then on upward, where only relative motion comes.
    pointer({"abs", std::to_string(paperX), "0"});
    pointer({"move", "0", "-6", "16", "25"});
    EXPECT_TRUE(waitForPaper(true, "edge")) << readFileOrEmpty(log("zenmirl"));
    // Shown without focus: the keys still go to the window below.
    pointer_->send("type z");
    ASSERT_TRUE(pointer_->waitForLine("ok", 10));
    EXPECT_TRUE(below_->waitForLine("key z", 10));
    EXPECT_TRUE(recoveryHolds("cold")) << readFileOrEmpty(recoveryFile());

    kill(app, SIGTERM);
    int status = -1;
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return waitpid(app, &status, WNOHANG) == app; }, 15));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFileOrEmpty(log("zenmirl"));
}

} // namespace
} // namespace zenmirl::e2e
