#pragma once

#include "platform/RunningApplication.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenmirl::platform {

class Menu;

// Accessory: nothing of the application shows in the dock or task bar. Regular: it is listed there
// and shows its main menu while active.
enum class ActivationPolicy { regular, accessory };

enum class Appearance { system, dark };

// The standard actions sent through the responder chain (to the focused view, or to the
// application for `terminate`).
enum class StandardAction { cut, copy, paste, selectAll, terminate };

// What a later launch asks of the running copy on behalf of the desktop's own shortcut settings:
// show the panel ready for typing or hide it, whichever it is not (toggle), or one of the two.
enum class ApplicationCommand { toggle, show, hide };

// What the application object reports to the application. Every call arrives on the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // The event loop has started; the launch sequence runs here.
    virtual void applicationDidFinishLaunching() = 0;

    // The application became the active one.
    virtual void applicationDidBecomeActive() = 0;

    // The user opened the running application again (a second launch, the task bar). The result says
    // whether the application handled it.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) = 0;

    // A later launch asked the running application to show or hide its panel.
    virtual void applicationDidReceiveCommand(ApplicationCommand command) = 0;

    // Whether closing the last window quits the application.
    virtual bool applicationShouldTerminateAfterLastWindowClosed() = 0;

    // The application is about to quit: the last chance to store state. When this returns the event
    // loop ends.
    virtual void applicationWillTerminate() = 0;
};

// The application object: the event loop and the process-wide services. Main thread only, unless a
// method says otherwise.
class Application {
public:
    virtual ~Application() = default;

    // Sets the delegate that receives the lifecycle calls; held weakly.
    virtual void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) = 0;

    // Runs the event loop: calls applicationDidFinishLaunching first, returns once terminate() has
    // run its course. Returns the process exit status.
    virtual int run() = 0;

    // Asks the application to quit: applicationWillTerminate is called, then the event loop ends.
    // Returns at once when called inside the event loop.
    virtual void terminate() = 0;

    // The process's command-line arguments, the program name first.
    virtual std::vector<std::string> arguments() const = 0;

    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;

    // Makes this application the active one; with `ignoringOtherApps` even when another one is.
    virtual void activate(bool ignoringOtherApps) = 0;

    // True while this application is the active one.
    virtual bool isActive() const = 0;

    // Sets the appearance of every window and web view of the application.
    virtual void setAppearance(Appearance appearance) = 0;

    // The identifier of the application, when it is known.
    virtual std::optional<std::string> bundleIdentifier() const = 0;

    // The version text of the application ("1.4"), when it is known.
    virtual std::optional<std::string> shortVersionString() const = 0;

    // The folder of the application's resources (the editor page, the status icon); absent when the
    // application has none.
    virtual std::optional<std::filesystem::path> resourcesFolder() const = 0;

    // This process's identifier.
    virtual int processIdentifier() const = 0;

    // The running copies of the application with this identifier, in the platform's order; this
    // process may be among them.
    virtual std::vector<std::shared_ptr<RunningApplication>>
    runningApplications(const std::string& bundleIdentifier) const = 0;

    // Installs the main menu (its key equivalents work while the panel has focus).
    virtual void setMainMenu(std::shared_ptr<Menu> menu) = 0;

    // Sends a standard action to the focused view of the key window (to the application for
    // `terminate`). Nothing happens when no one takes it.
    virtual void sendAction(StandardAction action) = 0;

    // Returns once the window system has handled every request made so far and the window events
    // they caused have been handled here (a round trip to the server, then its queued events), so
    // that which window has focus reads as the window system has it. No waiting beyond that.
    virtual void synchronizeWindowSystem() = 0;

    // Writes one line to the platform log. May be called on any thread.
    virtual void log(std::string_view line) = 0;

    // Stops the process with the message; does not return.
    [[noreturn]] virtual void fatal(std::string_view message) = 0;
};

} // namespace zenmirl::platform
