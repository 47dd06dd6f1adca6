#pragma once

#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace zenmirl::e2e {

// The desktop's GlobalShortcuts portal as a test double on the session's private bus: it owns
// org.freedesktop.portal.Desktop, answers CreateSession and BindShortcuts with their Response
// signals, records the shortcuts asked for, and presses one on the test's command. Its calls are
// handled while the test runs the default main context (pump()).
class FakeShortcutPortal {
public:
    struct Shortcut {
        std::string id;
        std::string description;
    };

    // Connects to the bus of DBUS_SESSION_BUS_ADDRESS and takes the portal's name.
    FakeShortcutPortal();
    ~FakeShortcutPortal();
    FakeShortcutPortal(const FakeShortcutPortal&) = delete;
    FakeShortcutPortal& operator=(const FakeShortcutPortal&) = delete;

    // Handles what has arrived.
    static void pump();
    const std::vector<Shortcut>& bound() const { return bound_; }
    // The user presses the shortcut with this id in the last session made.
    void press(const std::string& id);

    struct Handler;

private:
    GDBusConnection* bus_ = nullptr;
    unsigned owner_ = 0;
    unsigned object_ = 0;
    std::string client_;
    std::string session_;
    std::vector<Shortcut> bound_;
};

} // namespace zenmirl::e2e
