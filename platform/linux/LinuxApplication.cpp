#include "platform/linux/LinuxApplication.hpp"

#include "platform/linux/LinuxMainQueue.hpp"
#include "platform/linux/LinuxPaths.hpp"

#include <csignal>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdexcept>

namespace zenmirl::platform::linux_ {

namespace {

std::filesystem::path guardFolder(bool unique) {
    // Without uniqueness the guard must not take the lock from a copy that runs normally.
    return unique ? LinuxPaths::runtimeFolder() : std::filesystem::path("/nonexistent/zenmirl");
}

} // namespace

LinuxApplication::LinuxApplication(bool unique) : guard_(guardFolder(unique)) {
    if (!gtk_init_check(nullptr, nullptr)) {
        throw std::runtime_error("cannot open the display");
    }
    app_ = gtk_application_new(identifier, unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app_, "activate", G_CALLBACK(&LinuxApplication::activated), this);
    GError* error = nullptr;
    if (g_application_register(G_APPLICATION(app_), nullptr, &error)) {
        remote_ = unique && g_application_get_is_remote(G_APPLICATION(app_));
    } else {
        g_error_free(error);
    }
    loop_ = g_main_loop_new(nullptr, FALSE);
}

LinuxApplication::~LinuxApplication() {
    // The sources carry a raw pointer to this object, so they must be gone before it is.
    for (unsigned source : signalSources_) {
        g_source_remove(source);
    }
    g_main_loop_unref(loop_);
    g_object_unref(app_);
}

void LinuxApplication::run() {
    if (!anotherCopyRuns()) {
        guard_.listen([this] {
            if (handlers_.reopen) {
                handlers_.reopen();
            }
        });
    }
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        signalSources_.push_back(g_unix_signal_add(number, &LinuxApplication::signalled, this));
    }
    LinuxMainQueue::async([this] {
        if (handlers_.didFinishLaunching) {
            handlers_.didFinishLaunching();
        }
    });
    if (!terminating_) {
        g_main_loop_run(loop_);
    }
}

void LinuxApplication::terminate() {
    if (terminating_) {
        return;
    }
    terminating_ = true;
    if (handlers_.willTerminate) {
        handlers_.willTerminate();
    }
    g_main_loop_quit(loop_);
}

bool LinuxApplication::activateOtherCopy() {
    if (remote_) {
        g_application_activate(G_APPLICATION(app_));
        GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
        return bus && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return guard_.requestReopen();
}

void LinuxApplication::setDarkAppearance(bool dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE,
                 nullptr);
}

void LinuxApplication::activated(GtkApplication*, void* self) {
    // The first copy receives "activate" only from later launches: its own launch never calls
    // g_application_run, so every activation here is a reopen request.
    auto* application = static_cast<LinuxApplication*>(self);
    if (application->handlers_.reopen) {
        application->handlers_.reopen();
    }
}

int LinuxApplication::signalled(void* self) {
    static_cast<LinuxApplication*>(self)->terminate();
    // Keeps the source installed, so its id stays valid for the destructor and a repeated signal
    // lands in terminate()'s early return instead of killing the process during shutdown.
    return G_SOURCE_CONTINUE;
}

} // namespace zenmirl::platform::linux_
