#pragma once

#include "platform/Application.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenmirl::platform::linux_ {

// The commands a launch can carry for the running copy (`zenmirl --toggle`, `--show`, `--hide`), which
// the desktop's own shortcut settings and the desktop entry's actions run.
namespace RemoteCommand {

// The command named by the first of --toggle, --show and --hide among the arguments, if any.
std::optional<ApplicationCommand> fromArguments(const std::vector<std::string>& arguments);

// The word a command travels as: the name of the application's action and of the socket request.
std::string word(ApplicationCommand command);
std::optional<ApplicationCommand> fromWord(std::string_view word);

// Hands the command to the copy that runs already: through the session bus (an activation of the
// application's action of that name) when that copy is on it, else through the socket of the lock in
// the user's runtime folder. Returns false when no copy runs, so that this one starts instead. Never
// throws; does not open the display.
bool sendToRunningCopy(ApplicationCommand command);

} // namespace RemoteCommand

} // namespace zenmirl::platform::linux_
