#pragma once

#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

// The desktop's own shortcut for showing and hiding the note pad, through the GlobalShortcuts
// portal (org.freedesktop.portal.GlobalShortcuts) where the desktop offers it: the application asks
// for one shortcut, "显示或隐藏便笺", and the user chooses its keys in the desktop's dialog. Everything
// runs asynchronously on the main loop; without a session bus or a portal nothing happens. Main
// thread only.
namespace zenmirl::platform::linux_ {

class PortalShortcut {
public:
    static constexpr const char* description = "显示或隐藏便笺";

    // Starts asking on the session bus; `activated` runs each time the user presses the shortcut.
    explicit PortalShortcut(std::function<void()> activated);
    ~PortalShortcut();
    PortalShortcut(const PortalShortcut&) = delete;
    PortalShortcut& operator=(const PortalShortcut&) = delete;

    // Whether a shortcut is registered with the desktop in this process.
    static bool offered();

private:
    void call(const char* method, GVariant* parameters, const std::string& token,
              void (PortalShortcut::*answered)(GVariant* results));
    void sessionCreated(GVariant* results);
    void shortcutsBound(GVariant* results);
    static void signalled(GDBusConnection* bus, const char* sender, const char* path, const char* interface,
                          const char* signal, GVariant* parameters, void* self);

    std::function<void()> activated_;
    GDBusConnection* bus_ = nullptr;
    std::string session_;
    unsigned activatedWatch_ = 0;
    unsigned responseWatch_ = 0;
    void (PortalShortcut::*answered_)(GVariant*) = nullptr;
};

} // namespace zenmirl::platform::linux_
