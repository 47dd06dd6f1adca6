#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zenmirl {

// One option of the application's command line: its flag and the line --help shows for it.
struct CommandLineOption {
    std::string_view flag;
    std::string_view help;
};

// Every option the application accepts, in the order --help lists them. An option is added here,
// in one line, read where it acts (AppDelegate::hasArgument) and described in the manual page
// packaging/zenmirl.1, which a test holds to this table.
inline constexpr CommandLineOption commandLineOptions[] = {
    {"--toggle", "show the running copy's paper, or hide it when it shows;\n"
                 "with no copy running, start one and show it"},
    {"--show", "show the running copy's paper, or start a copy that shows it"},
    {"--hide", "hide the running copy's paper; nothing when no copy runs"},
    {"--background", "start without opening the paper, as at login"},
    {"--dark", "use the dark appearance"},
    {"--trigger-test", "once the editor is ready, count the pointer's edge events\n"
                       "for 60 seconds into /tmp/zenmirl-trigger-diagnostic.json"},
    {"--smoke-test", "run the self-test beside a running copy and store nothing;\n"
                     "the results go to /tmp/zenmirl-smoke.json, the picture to\n"
                     "/tmp/zenmirl-smoke.png, then it quits"},
    {"--fold-preview", "with --smoke-test: then show the fold preview, keep running"},
    {"--genie-test", "with --smoke-test: then run the genie animation's test, its\n"
                     "report in /tmp/zenmirl-genie-test.json"},
    {"--motion-frames", "with --smoke-test, without --genie-test: then capture the\n"
                        "page's animation frames as /tmp/zenmirl-motion-*.png"},
    {"--help", "show this help and exit"},
    {"--version", "print the version and exit"},
};

// What the command line asks for. `run` starts the application with the arguments as given.
enum class CommandLineRequest { run, help, version, unusable };

struct CommandLine {
    CommandLineRequest request = CommandLineRequest::run;
    // For `unusable`: the one line that says why.
    std::string error;
};

// Reads the arguments (the program name first). Any argument that is not an option of the table
// makes the command line unusable; otherwise --help wins over --version, and either over running.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints: the usage line, a sentence about the application and the option table.
std::string commandLineHelp();

} // namespace zenmirl
