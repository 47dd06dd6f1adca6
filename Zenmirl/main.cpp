// The process entry on the Linux desktop: the Linux platform, one AppDelegate on it (with the self-test
// run when the command line asks for one), the event loop.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/common/CommandLine.hpp"
#include "Zenmirl/selftest/SelfTestRun.hpp"
#include "platform/linux/LinuxPlatform.hpp"
#include "platform/linux/gtk/LinuxRemoteCommand.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    // Answered before the platform exists, so that neither needs a display nor starts anything.
    switch (auto commandLine = zenmirl::parseCommandLine(arguments); commandLine.request) {
    case zenmirl::CommandLineRequest::help:
        std::fputs(zenmirl::commandLineHelp().c_str(), stdout);
        return EXIT_SUCCESS;
    case zenmirl::CommandLineRequest::version:
        std::puts("zenmirl " ZENMIRL_VERSION);
        return EXIT_SUCCESS;
    case zenmirl::CommandLineRequest::unusable:
        std::fprintf(stderr, "zenmirl: %s\n\n%s", commandLine.error.c_str(),
                     zenmirl::commandLineHelp().c_str());
        return 2;
    case zenmirl::CommandLineRequest::run:
        break;
    }
    // The self-test mode runs beside a normal copy, so it skips the single-instance check.
    bool smoke = std::find(arguments.begin(), arguments.end(), "--smoke-test") != arguments.end();
    // A command for the running copy is handed over without opening the display; with no copy running,
    // --toggle and --show start this one (its panel opens once ready) and --hide has nothing to do.
    namespace remote = zenmirl::platform::linux_::RemoteCommand;
    if (auto command = remote::fromArguments(arguments); command && !smoke) {
        if (remote::sendToRunningCopy(*command) || *command == zenmirl::platform::ApplicationCommand::hide)
            return EXIT_SUCCESS;
    }
    std::unique_ptr<zenmirl::platform::linux_::LinuxPlatform> platform;
    try {
        platform = std::make_unique<zenmirl::platform::linux_::LinuxPlatform>(arguments, !smoke);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zenmirl: %s\n", error.what());
        return EXIT_FAILURE;
    }
    // Held for the life of the process, as the platform holds its delegate only weakly.
    static std::shared_ptr<zenmirl::AppDelegate> delegate = std::make_shared<zenmirl::AppDelegate>(*platform);
    zenmirl::SelfTestRun::attach(delegate);
    platform->application().setDelegate(delegate);
    platform->application().run();
    // The storage queue was drained by applicationWillTerminate; a sync pass still running on the
    // cloud queue is abandoned rather than waited for, so the process ends here without unwinding.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}
