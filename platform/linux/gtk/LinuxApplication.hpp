#pragma once

#include "platform/Application.hpp"
#include "platform/linux/desktop/LinuxSingleInstance.hpp"
#include "platform/linux/desktop/PortalShortcut.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef struct _GMainLoop GMainLoop;
typedef struct _GSimpleAction GSimpleAction;
typedef struct _GVariant GVariant;

namespace zenmirl::platform::linux_ {

// The application object: a GtkApplication with the id "local.zenmirl" over the GLib main loop of
// the default context (the main queue). A second copy is told apart from the first by the session
// bus (GApplication uniqueness) and, where there is no session bus, by the lock of
// LinuxSingleInstance, which the first copy holds in either case.
class LinuxApplication final : public Application {
public:
    static constexpr const char* identifier = "local.zenmirl";

    // What the rest of the backend supplies: whether one of our windows is active, bringing the
    // panel forward, and the standard edit actions on the focused web view.
    struct Hooks {
        std::function<bool()> isActive;
        std::function<void(StandardAction)> editAction;
        // Lets every page deliver what it posted before a quit (a key typed just before it).
        std::function<void()> settlePages;
    };

    // Opens the display (throws std::runtime_error when there is none) and registers the
    // application. With unique false (the self-test mode) no copy is told apart from another.
    LinuxApplication(std::vector<std::string> arguments, bool unique);
    ~LinuxApplication() override;
    LinuxApplication(const LinuxApplication&) = delete;
    LinuxApplication& operator=(const LinuxApplication&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // Whether run() asks the desktop for its shortcut (PortalShortcut), in the first copy only.
    void setAsksForDesktopShortcut(bool asks) { asksForDesktopShortcut_ = asks; }

    void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    // SIGTERM, SIGINT and SIGHUP terminate as a quit does.
    int run() override;
    void terminate() override;
    std::vector<std::string> arguments() const override { return arguments_; }
    // Only recorded: a panel of the DOCK type is never listed in a task bar.
    ActivationPolicy activationPolicy() const override { return policy_; }
    // Regular lists the task-bar stand-in (X11StandIn), accessory withdraws it.
    void setActivationPolicy(ActivationPolicy policy) override;
    void activate(bool) override {}
    bool isActive() const override { return hooks_.isActive && hooks_.isActive(); }
    void setAppearance(Appearance appearance) override;
    std::optional<std::string> bundleIdentifier() const override { return identifier; }
    std::optional<std::string> shortVersionString() const override;
    std::optional<std::filesystem::path> resourcesFolder() const override;
    int processIdentifier() const override;
    std::vector<std::shared_ptr<RunningApplication>>
    runningApplications(const std::string& bundleIdentifier) const override;
    void setMainMenu(std::shared_ptr<Menu> menu) override { mainMenu_ = std::move(menu); }
    void sendAction(StandardAction action) override;
    void synchronizeWindowSystem() override;
    void log(std::string_view line) override;
    [[noreturn]] void fatal(std::string_view message) override;

    // The URL under which the running copies of this application are opened (see LinuxWorkspace).
    static std::string bundleURL();
    // Asks the other running copy to come forward. Returns whether the request was delivered.
    bool activateOtherCopy();
    // One of our windows became the active window.
    void didBecomeActive();
    const std::shared_ptr<Menu>& mainMenu() const { return mainMenu_; }

    GtkApplication* gtk() const { return app_; }

private:
    bool anotherCopyRuns() const { return remote_ || guard_.anotherCopyRuns(); }
    void reopen();
    void receive(ApplicationCommand command);
    static void commanded(GSimpleAction* action, GVariant* parameter, void* self);
    static bool hasVisibleWindows();
    static void activated(GtkApplication* app, void* self);
    static int signalled(void* self);

    std::vector<std::string> arguments_;
    GtkApplication* app_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::weak_ptr<ApplicationDelegate> delegate_;
    Hooks hooks_;
    LinuxSingleInstance guard_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::shared_ptr<Menu> mainMenu_;
    bool remote_ = false;
    bool unique_ = true;
    bool asksForDesktopShortcut_ = false;
    std::unique_ptr<PortalShortcut> shortcut_;
    bool terminating_ = false;
    std::vector<unsigned> signalSources_;
};

} // namespace zenmirl::platform::linux_
