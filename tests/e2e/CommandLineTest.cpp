// The real executable's command line on a private desktop: --help and --version answer and exit,
// and an unusable command line is refused with status 2 before anything starts.
#include "tests/e2e/DesktopSession.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>

namespace zenmirl::e2e {
namespace {

// What one run left behind; status is empty when the process had not ended within the time
// allowed.
struct Outcome {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// Everything below the home folder, so that a run which wrote any file or folder there shows.
std::set<std::filesystem::path> tree(const std::filesystem::path& home) {
    // Holds paths, not contents, so comparing two sets shows entries added or removed but not a
    // file rewritten in place.
    std::set<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        entries.insert(entry.path());
    return entries;
}

class CommandLineTest : public ::testing::Test {
protected:
    Outcome run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), ZENMIRL_APP);
        auto out = session.home() / "../out";
        auto err = session.home() / "../err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> environment = session.environment();
        std::vector<char*> argv, envp;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        for (auto& variable : environment)
            envp.push_back(variable.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        Outcome result;
        // A copy that started after all is ended here, not left on the desktop.
        result.status = session.waitForExit(pid, 20);
        if (!result.status) {
            ::kill(pid, SIGKILL);
            session.waitForExit(pid, 5);
        }
        result.out = readFileOrEmpty(out);
        result.err = readFileOrEmpty(err);
        return result;
    }

    DesktopSession session;
};

TEST_F(CommandLineTest, HelpAndVersionAnswerOnStandardOutputAndExit) {
    auto before = tree(session.home());
    // Another option stands before --help to show that help is still answered.
    auto help = run({"--dark", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: zenmirl [OPTION...]\n")) << help.out;
    // The two spaces before and the one after make each option match as a separate entry in the
    // list.
    for (const char* option : {"--background", "--dark", "--smoke-test", "--help", "--version"})
        EXPECT_NE(help.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    EXPECT_EQ(help.err, "");

    auto version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zenmirl " ZENMIRL_VERSION "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(tree(session.home()), before);
}

TEST_F(CommandLineTest, AnUnusableCommandLineIsRefusedWithOneLineAndTheHelpAndStartsNothing) {
    auto before = tree(session.home());
    // The expected help comes from a real run, so the refusal test does not repeat its wording.
    std::string help = run({"--help"}).out;
    for (const auto& [arguments, line] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--bogus"}, "zenmirl: unknown option --bogus"},
             {{"--background", "notes.txt"}, "zenmirl: unexpected argument notes.txt"},
         }) {
        auto refused = run(arguments);
        EXPECT_EQ(refused.status, 2) << line;
        EXPECT_EQ(refused.out, "");
        // For --bogus this is the complaint, an empty line, then exactly the text that --help
        // prints.
        EXPECT_EQ(refused.err, line + "\n\n" + help);
        EXPECT_EQ(session.viewableWindows("Zenmirl"), 0);
    }
    EXPECT_EQ(tree(session.home()), before);
}

} // namespace
} // namespace zenmirl::e2e
