#include "platform/linux/gtk/LinuxApplication.hpp"

#include "platform/linux/desktop/LinuxLanguage.hpp"
#include "platform/linux/desktop/LinuxPaths.hpp"
#include "platform/linux/desktop/LinuxSession.hpp"
#include "platform/linux/gtk/LinuxRemoteCommand.hpp"
#include "platform/linux/x11/X11StandIn.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdexcept>
#include <unistd.h>

#ifndef ZENMIRL_VERSION
#define ZENMIRL_VERSION ""
#endif

namespace zenmirl::platform::linux_ {

namespace {

std::filesystem::path guardFolder(bool unique) {
    // Without uniqueness the guard must not take the lock from a copy that runs normally.
    return unique ? LinuxPaths::runtimeFolder() : std::filesystem::path("/nonexistent/zenmirl");
}

// The copy that was running when this one started; activating it is asking it to come forward.
class OtherCopy final : public RunningApplication {
public:
    OtherCopy(LinuxApplication& application, int pid) : application_(application), pid_(pid) {}
    int processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return LinuxApplication::identifier; }
    std::optional<std::string> bundleURL() const override { return LinuxApplication::bundleURL(); }
    bool isTerminated() const override { return pid_ > 0 && ::kill(pid_, 0) != 0 && errno == ESRCH; }
    bool activate() override { return application_.activateOtherCopy(); }

private:
    LinuxApplication& application_;
    int pid_;
};

class ThisCopy final : public RunningApplication {
public:
    int processIdentifier() const override { return ::getpid(); }
    std::optional<std::string> bundleIdentifier() const override { return LinuxApplication::identifier; }
    std::optional<std::string> bundleURL() const override { return LinuxApplication::bundleURL(); }
    bool isTerminated() const override { return false; }
    bool activate() override { return true; }
};

} // namespace

void LinuxApplication::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    X11StandIn::shared().setListed(policy == ActivationPolicy::regular);
}

LinuxApplication::LinuxApplication(std::vector<std::string> arguments, bool unique)
    : arguments_(std::move(arguments)), guard_(guardFolder(unique)), unique_(unique) {
    chooseBackend();
    speakChinese();
    if (!gtk_init_check(nullptr, nullptr)) {
        throw std::runtime_error("cannot open the display");
    }
    app_ = gtk_application_new(identifier, unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app_, "activate", G_CALLBACK(&LinuxApplication::activated), this);
    // The commands of later launches arrive as the application's actions (exported on the bus).
    for (auto command : {ApplicationCommand::toggle, ApplicationCommand::show, ApplicationCommand::hide}) {
        GSimpleAction* action = g_simple_action_new(RemoteCommand::word(command).c_str(), nullptr);
        g_signal_connect(action, "activate", G_CALLBACK(&LinuxApplication::commanded), this);
        g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
        g_object_unref(action);
    }
    GError* error = nullptr;
    if (g_application_register(G_APPLICATION(app_), nullptr, &error)) {
        remote_ = unique && g_application_get_is_remote(G_APPLICATION(app_));
    } else {
        g_error_free(error);
    }
    loop_ = g_main_loop_new(nullptr, FALSE);
}

LinuxApplication::~LinuxApplication() {
    for (unsigned source : signalSources_) {
        g_source_remove(source);
    }
    g_main_loop_unref(loop_);
    g_object_unref(app_);
}

int LinuxApplication::run() {
    if (asksForDesktopShortcut_ && unique_ && !anotherCopyRuns()) {
        shortcut_ = std::make_unique<PortalShortcut>([this] { receive(ApplicationCommand::toggle); });
    }
    if (!anotherCopyRuns()) {
        guard_.listen([this](const std::string& word) {
            if (word == "reopen") {
                reopen();
            } else if (auto command = RemoteCommand::fromWord(word)) {
                receive(*command);
            }
        });
    }
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        signalSources_.push_back(g_unix_signal_add(number, &LinuxApplication::signalled, this));
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
            if (auto delegate = static_cast<LinuxApplication*>(self)->delegate_.lock()) {
                delegate->applicationDidFinishLaunching();
            }
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_main_loop_run(loop_);
    return 0;
}

void LinuxApplication::terminate() {
    if (terminating_) {
        return;
    }
    terminating_ = true;
    if (hooks_.settlePages) {
        hooks_.settlePages();
    }
    if (auto delegate = delegate_.lock()) {
        delegate->applicationWillTerminate();
    }
    g_main_loop_quit(loop_);
}

void LinuxApplication::setAppearance(Appearance appearance) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 appearance == Appearance::dark ? TRUE : FALSE, nullptr);
}

std::optional<std::string> LinuxApplication::shortVersionString() const {
    std::string version = ZENMIRL_VERSION;
    return version.empty() ? std::nullopt : std::optional(version);
}

std::optional<std::filesystem::path> LinuxApplication::resourcesFolder() const {
    auto folder = LinuxPaths::resourcesFolder();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        return std::nullopt;
    }
    return folder;
}

int LinuxApplication::processIdentifier() const {
    return ::getpid();
}

std::vector<std::shared_ptr<RunningApplication>>
LinuxApplication::runningApplications(const std::string& bundleIdentifier) const {
    std::vector<std::shared_ptr<RunningApplication>> copies;
    if (bundleIdentifier != identifier) {
        return copies;
    }
    copies.push_back(std::make_shared<ThisCopy>());
    if (anotherCopyRuns()) {
        copies.push_back(
            std::make_shared<OtherCopy>(const_cast<LinuxApplication&>(*this), guard_.lockHolder()));
    }
    return copies;
}

void LinuxApplication::sendAction(StandardAction action) {
    if (action == StandardAction::terminate) {
        terminate();
    } else if (hooks_.editAction) {
        hooks_.editAction(action);
    }
}

void LinuxApplication::synchronizeWindowSystem() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return;
    // After the round trip, the server's answers to every earlier request (focus changes among them)
    // are waiting in the connection; GDK reads them in and GTK handles them as its main loop would.
    gdk_display_sync(display);
    while (GdkEvent* event = gdk_display_get_event(display)) {
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

void LinuxApplication::log(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void LinuxApplication::fatal(std::string_view message) {
    log(message);
    std::_Exit(EXIT_FAILURE);
}

std::string LinuxApplication::bundleURL() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return "file://" + (error ? std::string("/") : executable.string());
}

bool LinuxApplication::activateOtherCopy() {
    if (remote_) {
        g_application_activate(G_APPLICATION(app_));
        GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
        return bus && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return guard_.request("reopen");
}

void LinuxApplication::didBecomeActive() {
    if (auto delegate = delegate_.lock()) {
        delegate->applicationDidBecomeActive();
    }
}

void LinuxApplication::reopen() {
    if (auto delegate = delegate_.lock()) {
        delegate->applicationShouldHandleReopen(hasVisibleWindows());
    }
}

void LinuxApplication::activated(GtkApplication*, void* self) {
    // This copy never calls g_application_run, so "activate" comes only from later launches: each
    // is a reopen request.
    static_cast<LinuxApplication*>(self)->reopen();
}

void LinuxApplication::receive(ApplicationCommand command) {
    if (auto delegate = delegate_.lock()) {
        delegate->applicationDidReceiveCommand(command);
    }
}

void LinuxApplication::commanded(GSimpleAction* action, GVariant*, void* self) {
    if (auto command = RemoteCommand::fromWord(g_action_get_name(G_ACTION(action)))) {
        static_cast<LinuxApplication*>(self)->receive(*command);
    }
}

bool LinuxApplication::hasVisibleWindows() {
    GList* windows = gtk_window_list_toplevels();
    bool visible = false;
    for (GList* window = windows; window; window = window->next) {
        visible = visible || gtk_widget_get_visible(GTK_WIDGET(window->data));
    }
    g_list_free(windows);
    return visible;
}

int LinuxApplication::signalled(void* self) {
    static_cast<LinuxApplication*>(self)->terminate();
    return G_SOURCE_CONTINUE;
}

} // namespace zenmirl::platform::linux_
