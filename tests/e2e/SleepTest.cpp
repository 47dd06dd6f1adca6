// Sleep and wake from logind, with a logind of the test's own on a private system bus.
#include "tests/e2e/DesktopSession.hpp"
#include "tests/e2e/XDesk.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace zenmirl::e2e {
namespace {

// Runs the application against a private dbus-daemon, whose address it gets as
// DBUS_SYSTEM_BUS_ADDRESS, so that the fixture can own the login1 name and send PrepareForSleep
// itself. SetUp goes from bus to name to application and ends with the panel hidden; each test
// then shows the panel with a double tap, emits a signal and polls the X window for the effect.
constexpr int panelMinWidth = 700;

std::string busConfig(const std::filesystem::path& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path=" +
           socket.string() +
           "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

class SleepTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::path config = session_.home() / "system-bus.conf";
        std::filesystem::path socket = session_.home() / "system-bus";
        writeFile(config, busConfig(socket));
        session_.spawn({"dbus-daemon", "--nofork", "--config-file=" + config.string()});
        address_ = "unix:path=" + socket.string();
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return std::filesystem::exists(socket); }, 10));
        logind_ = connect();
        ASSERT_NE(logind_, nullptr);
        ASSERT_TRUE(ownName(logind_, "org.freedesktop.login1"));

        session_.spawn({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + address_, ZENMIRL_APP},
                       session_.home() / "zenmirl.log");
        // The page's ready handshake opens the panel; then it is hidden to start from rest.
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return desk_.viewable("Zenmirl", panelMinWidth); }, 40));
        doubleTap();
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return !desk_.viewable("Zenmirl", panelMinWidth); }, 10));
    }

    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no connection to
        // release.
        if (logind_)
            g_object_unref(logind_);
    }

    // Each call opens a separate connection with its own unique name on the bus. The caller owns
    // the reference; a failure shows only as null, since no error is collected.
    GDBusConnection* connect() {
        return g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }

    // Flag 4 asks not to be queued behind another owner, and reply 1 means primary owner, so true
    // means the name is held now.
    static bool ownName(GDBusConnection* bus, const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1;
    }

    static void prepareForSleep(GDBusConnection* from, bool sleeping) {
        g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      g_variant_new("(b)", sleeping), nullptr);
        // Emitting only queues the message; the flush sends it before the caller can drop the
        // connection, as the impostor test does at once.
        g_dbus_connection_flush_sync(from, nullptr, nullptr);
    }

    void doubleTap() { session_.inject({"tap", "Control_L", "sleep", "60", "tap", "Control_L"}); }
    bool panelViewable() { return desk_.viewable("Zenmirl", panelMinWidth); }

    DesktopSession session_;
    XDesk desk_{session_.display()};
    std::string address_;
    GDBusConnection* logind_ = nullptr;
};

TEST_F(SleepTest, SleepHidesThePanelAndStopsTheTriggersUntilWake) {
    doubleTap();
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable(); }, 5));

    prepareForSleep(logind_, true);
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 3))
        << "sleep hides the panel at once";
    doubleTap();
    // Passing means waiting out the full 1.5 seconds; a panel that appears sooner ends the wait
    // and fails.
    EXPECT_FALSE(DesktopSession::waitUntil([&] { return panelViewable(); }, 1.5))
        << "no triggers while asleep";

    prepareForSleep(logind_, false);
    // Waking changes nothing visible to poll for, so a condition that stays false serves as a
    // pause before the next tap.
    DesktopSession::waitUntil([] { return false; }, 0.5);
    doubleTap();
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return panelViewable(); }, 5))
        << "the triggers are back after wake";
}

TEST_F(SleepTest, APeerThatIsNotLogindCannotPutItToSleep) {
    doubleTap();
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return panelViewable(); }, 5));
    // This connection never requests the login1 name, so its signal differs from the real one only
    // in its sender.
    GDBusConnection* impostor = connect();
    ASSERT_NE(impostor, nullptr);
    prepareForSleep(impostor, true);
    g_object_unref(impostor);
    EXPECT_FALSE(DesktopSession::waitUntil([&] { return !panelViewable(); }, 1.5));
}

} // namespace
} // namespace zenmirl::e2e
