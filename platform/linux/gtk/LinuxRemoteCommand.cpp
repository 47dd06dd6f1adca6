#include "platform/linux/gtk/LinuxRemoteCommand.hpp"

#include "platform/linux/desktop/LinuxPaths.hpp"
#include "platform/linux/desktop/LinuxSingleInstance.hpp"
#include "platform/linux/gtk/LinuxApplication.hpp"

#include <array>
#include <gio/gio.h>
#include <utility>

namespace zenmirl::platform::linux_::RemoteCommand {

namespace {

constexpr std::array<std::pair<std::string_view, ApplicationCommand>, 3> words{{
    {"toggle", ApplicationCommand::toggle},
    {"show", ApplicationCommand::show},
    {"hide", ApplicationCommand::hide},
}};

// Whether the copy on the session bus took the action. A copy that runs without the bus (started
// before the bus, or where there is none) leaves this one the primary there: it lets the name go
// again and the socket carries the command.
bool sendOverBus(const std::string& action) {
    GApplication* app = g_application_new(LinuxApplication::identifier, G_APPLICATION_DEFAULT_FLAGS);
    bool sent = false;
    if (g_application_register(app, nullptr, nullptr) && g_application_get_is_remote(app)) {
        g_action_group_activate_action(G_ACTION_GROUP(app), action.c_str(), nullptr);
        GDBusConnection* bus = g_application_get_dbus_connection(app);
        sent = bus && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    g_object_unref(app);
    return sent;
}

} // namespace

std::optional<ApplicationCommand> fromArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument.size() > 2 && argument.starts_with("--")) {
            if (auto command = fromWord(std::string_view(argument).substr(2))) {
                return command;
            }
        }
    }
    return std::nullopt;
}

std::string word(ApplicationCommand command) {
    for (const auto& [text, value] : words) {
        if (value == command) {
            return std::string(text);
        }
    }
    return {};
}

std::optional<ApplicationCommand> fromWord(std::string_view text) {
    for (const auto& [candidate, value] : words) {
        if (candidate == text) {
            return value;
        }
    }
    return std::nullopt;
}

bool sendToRunningCopy(ApplicationCommand command) {
    // The first copy holds the lock whether or not it is on the bus: a free lock means none runs.
    LinuxSingleInstance guard(LinuxPaths::runtimeFolder());
    if (!guard.anotherCopyRuns()) {
        return false;
    }
    std::string action = word(command);
    return sendOverBus(action) || guard.request(action);
}

} // namespace zenmirl::platform::linux_::RemoteCommand
