#pragma once

#include "platform/linux/LinuxSingleInstance.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef struct _GMainLoop GMainLoop;

namespace zenmirl::platform::linux_ {

// The application object: a GtkApplication with the id "local.zenmirl" over the GLib main loop of
// the default context (the main queue). A second copy is told apart from the first by the session
// bus (GApplication uniqueness) and, where there is no session bus, by the lock of
// LinuxSingleInstance, which the first copy holds in either case.
class LinuxApplication {
public:
    struct Handlers {
        std::function<void()> didFinishLaunching;
        // Another launch asked this copy to come forward.
        std::function<void()> reopen;
        std::function<void()> willTerminate;
    };

    static constexpr const char* identifier = "local.zenmirl";

    // Opens the display (throws std::runtime_error when there is none) and registers the
    // application. With unique false (the self-test mode) no copy is told apart from another.
    explicit LinuxApplication(bool unique);
    ~LinuxApplication();
    LinuxApplication(const LinuxApplication&) = delete;
    LinuxApplication& operator=(const LinuxApplication&) = delete;

    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

    // Calls didFinishLaunching from the loop, then runs the loop until terminate(). SIGTERM, SIGINT
    // and SIGHUP terminate as a quit does.
    void run();

    // Calls willTerminate (once), then ends the loop; run() returns after the current callback.
    void terminate();

    // Whether another copy of the application was running when this one started.
    bool anotherCopyRuns() const { return remote_ || guard_.anotherCopyRuns(); }

    // Asks the other copy to come forward. Returns whether the request was delivered.
    bool activateOtherCopy();

    // The dark variant of the theme for GTK and the page (WebKit follows it).
    void setDarkAppearance(bool dark);

    GtkApplication* gtk() const { return app_; }

private:
    static void activated(GtkApplication* app, void* self);
    static int signalled(void* self);

    GtkApplication* app_ = nullptr;
    GMainLoop* loop_ = nullptr;
    Handlers handlers_;
    LinuxSingleInstance guard_;
    bool remote_ = false;
    bool terminating_ = false;
    std::vector<unsigned> signalSources_;
};

} // namespace zenmirl::platform::linux_
