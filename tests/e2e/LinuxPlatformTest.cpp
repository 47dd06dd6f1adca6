// The Linux platform's pieces below the panel: the page message bridge, the settings file, the
// single-instance guard, queues and timers, PNG encoding, the trash and alerts. The ones that need
// GTK run on a private desktop.
#include "platform/linux/LinuxPlatform.hpp"

#include "platform/linux/desktop/CairoPngEncoder.hpp"
#include "platform/linux/desktop/LinuxDefaults.hpp"
#include "platform/linux/desktop/LinuxMainQueue.hpp"
#include "platform/linux/desktop/LinuxSerialQueue.hpp"
#include "platform/linux/desktop/LinuxSession.hpp"
#include "platform/linux/desktop/LinuxSingleInstance.hpp"
#include "platform/linux/gtk/LinuxDialogs.hpp"
#include "platform/linux/gtk/LinuxPanel.hpp"
#include "platform/linux/gtk/LinuxTrayHost.hpp"
#include "platform/linux/gtk/PageMessageText.hpp"
#include "tests/e2e/WebViewWorld.hpp"

#include <X11/Xatom.h>
#include <atomic>
#include <cairo.h>
#include <cstring>
#include <fstream>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zenmirl::e2e {
namespace {

using platform::linux_::LinuxDefaults;

// The bridge script on its own, with a stand-in window and document: a lone surrogate in a posted
// text becomes U+FFFD whether the engine has String.prototype.toWellFormed or not.
TEST(BridgeScript, LoneSurrogatesBecomeReplacementCharactersWithOrWithoutToWellFormed) {
    struct Case {
        const char* detail;
        const char* posted;
    };
    const Case cases[] = {
        {"'a\\ud800b'", "a\xEF\xBF\xBD"
                        "b"},
        {"'\\udc00'", "\xEF\xBF\xBD"},
        {"'x\\ud83d'", "x\xEF\xBF\xBD"},
        {"'\\ude00\\ud83d'", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"'\\ud83d\\ude00'", "\xF0\x9F\x98\x80"},
        {"'plain 猫'", "plain 猫"},
    };
    for (bool withToWellFormed : {true, false}) {
        JSCContext* context = jsc_context_new();
        std::string script =
            "var posted = [];\n"
            "var window = {webkit: {messageHandlers: {zenMirl: {postMessage: (m) => posted.push(m)}}}};\n"
            "var listener;\n"
            "var document = {addEventListener: (type, f) => { listener = f; }};\n"
            "var location = {href: 'file:///page/index.html#top'};\n";
        if (!withToWellFormed)
            script += "delete String.prototype.toWellFormed;\n";
        script += platform::linux_::bridgeScript("zenMirl", "file:///page/index.html");
        script += "\nlistener({detail: {type: 'notText'}});\n";
        for (const auto& c : cases) {
            script += "listener({detail: ";
            script += c.detail;
            script += "});\n";
        }
        g_object_unref(jsc_context_evaluate(context, script.c_str(), -1));
        ASSERT_EQ(jsc_context_get_exception(context), nullptr) << withToWellFormed;
        JSCValue* posted = jsc_context_get_value(context, "posted");
        JSCValue* count = jsc_value_object_get_property(posted, "length");
        EXPECT_EQ(jsc_value_to_int32(count), static_cast<int>(std::size(cases))) << withToWellFormed;
        g_object_unref(count);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            JSCValue* value = jsc_value_object_get_property_at_index(posted, static_cast<unsigned>(i));
            char* text = jsc_value_to_string(value);
            EXPECT_EQ(std::string(text ? text : "(none)"), cases[i].posted)
                << cases[i].detail << " " << withToWellFormed;
            g_free(text);
            g_object_unref(value);
        }
        g_object_unref(posted);
        g_object_unref(context);
    }
}

// A file that holds settings that cannot be read is never written over: it is kept aside as it
// was (it may name the chosen sync folder), and the settings start empty.
TEST(LinuxDefaults, AFileThatIsNotAJsonObjectIsKeptAsideAndCountsAsEmpty) {
    for (const char* contents :
         {"", "{\"syncFolder\": \"/media/usb/Notes\",", "[1, 2]", "null", "42", "\"text\""}) {
        TempFolder folder;
        writeFile(folder.path() / "settings.json", contents);
        writeFile(folder.path() / "settings.json.unreadable", "kept from before");
        LinuxDefaults defaults(folder.path() / "settings.json");
        EXPECT_FALSE(defaults.object("syncFolder").has_value()) << contents;
        defaults.set("hasLaunched", true);
        EXPECT_EQ(nlohmann::json::parse(readFileOrEmpty(folder.path() / "settings.json")),
                  nlohmann::json::parse(R"({"hasLaunched":true})"))
            << contents;
        EXPECT_EQ(readFileOrEmpty(folder.path() / "settings.json.unreadable"), "kept from before")
            << contents;
        if (std::string(contents).empty()) {
            EXPECT_FALSE(defaults.unreadableFileKeptAt());
        } else {
            EXPECT_EQ(defaults.unreadableFileKeptAt(), folder.path() / "settings.json.unreadable-2")
                << contents;
            EXPECT_EQ(readFileOrEmpty(folder.path() / "settings.json.unreadable-2"), contents);
        }
    }
}

TEST(LinuxDefaults, StoredTypesSurviveAFreshRead) {
    TempFolder folder;
    auto file = folder.path() / "Zenmirl/settings.json";
    const nlohmann::json values = nlohmann::json::parse(
        R"({"editorFontSize": 20, "contentWidth": 512.5, "animationsDisabled": false,
            "doubleTapShortcutGroups": [0, 2], "windowPositions": {"1": {"x": 0.5, "y": 1}}})");
    {
        LinuxDefaults defaults(file);
        for (const auto& [key, value] : values.items()) {
            defaults.set(key, value);
        }
        defaults.set("lastWindowScreen", "gone");
        defaults.remove("lastWindowScreen");
    }
    LinuxDefaults reread(file);
    for (const auto& [key, value] : values.items()) {
        ASSERT_TRUE(reread.object(key).has_value()) << key;
        EXPECT_EQ(*reread.object(key), value) << key;
        EXPECT_EQ(reread.object(key)->type(), value.type()) << key;
    }
    EXPECT_FALSE(reread.object("lastWindowScreen").has_value());
}

TEST(LinuxDefaults, WritesReplaceTheFileWholeAndNeverFollowALink) {
    TempFolder folder;
    auto elsewhere = folder.path() / "elsewhere.json";
    writeFile(elsewhere, "untouched");
    std::filesystem::create_directories(folder.path() / "Zenmirl");
    auto file = folder.path() / "Zenmirl/settings.json";
    std::filesystem::create_symlink(elsewhere, file);
    LinuxDefaults defaults(file);
    defaults.set("editorFontSize", 16);
    EXPECT_EQ(readFileOrEmpty(elsewhere), "untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "Zenmirl")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST(LinuxDefaults, AWriteThatCannotReachTheDiskKeepsTheValueForThisRun) {
    TempFolder folder;
    writeFile(folder.path() / "blocker", "a file where the folder should be");
    LinuxDefaults defaults(folder.path() / "blocker/settings.json");
    EXPECT_NO_THROW(defaults.set("editorFontSize", 18));
    EXPECT_EQ(defaults.object("editorFontSize"), nlohmann::json(18));
}

TEST(LinuxSingleInstance, ALaterCopyFindsTheFirstSendsItRequestsAndTakesOverOnceItIsGone) {
    TempFolder folder;
    auto guardFolder = folder.path() / "runtime/Zenmirl";
    std::vector<std::string> requests;
    auto record = [&](const std::string& word) { requests.push_back(word); };
    {
        platform::linux_::LinuxSingleInstance first(guardFolder);
        EXPECT_FALSE(first.anotherCopyRuns());
        first.listen(record);

        platform::linux_::LinuxSingleInstance later(guardFolder);
        EXPECT_TRUE(later.anotherCopyRuns());
        EXPECT_EQ(later.lockHolder(), getpid());
        // Only a word of lower-case letters is ever sent.
        EXPECT_FALSE(later.request("show\nhide"));
        EXPECT_FALSE(later.request(""));
        std::atomic<bool> delivered = false;
        std::thread asking([&] { delivered = later.request("toggle"); });
        EXPECT_TRUE(spinUntil([&] { return requests.size() == 1; }, 10));
        asking.join();
        EXPECT_TRUE(delivered);
    }
    // The first copy is gone (as after a crash, its socket file may still be there).
    writeFile(guardFolder / "zenmirl.socket", "");
    platform::linux_::LinuxSingleInstance next(guardFolder);
    EXPECT_FALSE(next.anotherCopyRuns());
    next.listen(record);
    platform::linux_::LinuxSingleInstance asker(guardFolder);
    std::thread asking([&] { asker.request("reopen"); });
    EXPECT_TRUE(spinUntil([&] { return requests.size() == 2; }, 10));
    asking.join();
    EXPECT_EQ(requests, (std::vector<std::string>{"toggle", "reopen"}));
}

// What another program may write to the socket: only a whole request, one lower-case word and its
// newline, is taken; a request cut short (no newline: the sender died or was stopped mid-write),
// one with more after it, or any other bytes are dropped, and the next whole one still arrives.
TEST(LinuxSingleInstance, OnlyAWholeRequestLineIsTaken) {
    TempFolder folder;
    auto guardFolder = folder.path() / "runtime/Zenmirl";
    std::vector<std::string> requests;
    platform::linux_::LinuxSingleInstance first(guardFolder);
    first.listen([&](const std::string& word) { requests.push_back(word); });
    // The listener takes connections on the main loop, so the sender is a thread of its own.
    const std::string socketPath = (guardFolder / "zenmirl.socket").string();
    auto send = [socketPath](const std::string& bytes) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        bool sent =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        return sent;
    };
    const std::string refused[] = {"toggle",
                                   "toggle\nhide\n",
                                   "toggle\n\n",
                                   "Toggle\n",
                                   "\n",
                                   "to ggle\n",
                                   "abcdefghijklmnopq\n",
                                   std::string("to\0ggle\n", 8),
                                   std::string("show\0\n", 6)};
    std::atomic<int> sent = 0;
    std::atomic<bool> done = false;
    std::thread sender([&] {
        for (const std::string& bytes : refused) {
            sent += send(bytes);
        }
        sent += send("reopen\n");
        done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return done.load(); }, 10));
    sender.join();
    spinUntil([] { return false; }, 0.3);
    EXPECT_EQ(sent, static_cast<int>(std::size(refused)) + 1);
    EXPECT_EQ(requests, std::vector<std::string>{"reopen"});
}

TEST(LinuxSession, EachSessionGetsTheBackendThatCanPlaceThePanelAndOffersOnlyTheTriggersItCarries) {
    using platform::linux_::SessionEnvironment;
    using platform::linux_::SessionFacts;
    struct Case {
        const char* name;
        // In the cases the four texts are the session's type, the Wayland display, the X display
        // and the user's GDK_BACKEND; an empty one stands for unset.
        SessionEnvironment environment;
        std::set<std::string> globals;
        std::string backends;
        // These facts are given by hand and not worked out from the environment, so one row tests
        // the choice of backend and the choice of triggers separately. Only the Wayland flag is
        // compared between the two.
        SessionFacts facts;
        platform::TriggerSupport support;
    };
    // This set differs from the next one only in the layer-shell global, and that alone changes
    // the expected backends from "x11" to "wayland,x11".
    const std::set<std::string> gnome{"wl_compositor", "xdg_wm_base", "zwp_relative_pointer_manager_v1"};
    const std::set<std::string> sway{"wl_compositor", "xdg_wm_base", "zwlr_layer_shell_v1",
                                     "zwp_relative_pointer_manager_v1"};
    // An empty backend text means that no choice is made and the user's own stands. The two rows
    // with the same GNOME environment differ in their facts: passing the raw-input check brings no
    // trigger under Xwayland.
    const Case cases[] = {
        {"X11 session",
         {"x11", "", ":0", ""},
         {},
         "x11",
         {false, false, false, false, true, false},
         {"x11", true, true, false}},
        {"X11 server without XInput 2.2",
         {"", "", ":0", ""},
         {},
         "x11",
         {false, false, false, false, false, false},
         {"x11", false, false, false}},
        {"GNOME on Wayland: Xwayland, the portal's shortcut",
         {"wayland", "wayland-0", ":0", ""},
         gnome,
         "x11",
         {true, false, false, true, false, true},
         {"xwayland", false, false, true}},
        // Xwayland's server looks like any other to the raw-input check; the session tells.
        {"Xwayland that passes the raw-input check",
         {"wayland", "wayland-0", ":0", ""},
         gnome,
         "x11",
         {true, false, false, true, true, false},
         {"xwayland", false, false, false}},
        {"sway: native with layer-shell",
         {"wayland", "wayland-1", ":0", ""},
         sway,
         "wayland,x11",
         {true, true, true, true, false, false},
         {"wayland", true, false, false}},
        {"layer-shell without relative motion",
         {"wayland", "wayland-1", "", ""},
         {"zwlr_layer_shell_v1"},
         "wayland,x11",
         {true, true, true, false, false, true},
         {"wayland", false, false, true}},
        {"the user's GDK_BACKEND stands",
         {"wayland", "wayland-1", ":0", "x11"},
         sway,
         "",
         {true, false, false, true, false, false},
         {"xwayland", false, false, false}},
    };
    for (const Case& c : cases) {
        // The row's name is printed with each failure, as the checks share these lines.
        EXPECT_EQ(platform::linux_::backendsFor(c.environment, c.globals), c.backends) << c.name;
        EXPECT_EQ(c.environment.waylandSession(), c.facts.waylandSession) << c.name;
        EXPECT_EQ(platform::linux_::triggerSupport(c.facts), c.support) << c.name;
    }
}

TEST(LinuxSerialQueue, TasksRunInOrderOffTheMainThreadAndSyncWaitsForThem) {
    auto mainThread = std::this_thread::get_id();
    std::vector<int> order;
    // The flag starts true and can only turn false, so one task on the main thread is enough to
    // fail the test.
    std::atomic<bool> offMain = true;
    {
        platform::linux_::LinuxSerialQueue queue("local.zenmirl.storage");
        EXPECT_EQ(queue.label(), "local.zenmirl.storage");
        // The number is captured by value, since the loop has moved on when a task runs. The list
        // needs no lock: the queue runs one task at a time, and the test reads it only after
        // sync() or after the queue's end.
        for (int i = 0; i < 50; ++i) {
            queue.async([&, i] {
                offMain = offMain && std::this_thread::get_id() != mainThread;
                order.push_back(i);
            });
        }
        queue.sync([&] { order.push_back(50); });
        // Fifty numbered tasks and the one given to sync() are done by the time sync() returns.
        EXPECT_EQ(order.size(), 51u);
        // Nothing waits for this task. It may still be pending when the scope closes, and the
        // queue's destructor has to run it before the list is read.
        queue.async([&] { order.push_back(51); });
    }
    // The queue's end ran the task still pending.
    ASSERT_EQ(order.size(), 52u);
    for (int i = 0; i < 52; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
    EXPECT_TRUE(offMain);
}

TEST(LinuxMainQueue, TasksRunLaterOnTheMainThreadInOrder) {
    platform::linux_::LinuxMainQueue queue;
    std::vector<int> order;
    queue.async([&] { order.push_back(1); });
    queue.after(0, [&] { order.push_back(3); });
    // The join makes sure that the other thread's task is queued last, after the timer of zero
    // delay. That is why the expected order is 1, 3, 2.
    std::thread([&] { queue.async([&] { order.push_back(2); }); }).join();
    // Nothing runs inside the calls themselves; the tasks wait until the main loop turns.
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }, 5));
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
}

TEST(LinuxMainQueue, ADroppedTimerKeepsFiringAndAnInvalidatedOneStops) {
    platform::linux_::LinuxMainQueue queue;
    int dropped = 0;
    // The returned timer is dropped at once, and the firing has to go on without anyone holding
    // it.
    queue.repeating(0.005, platform::RunLoopMode::common, [&] { ++dropped; });
    int selfStopping = 0;
    // The variable is declared before the timer is made, because the callback refers to it in
    // order to stop its own timer.
    std::shared_ptr<platform::Timer> timer;
    timer = queue.repeating(0.005, platform::RunLoopMode::defaultMode, [&] {
        if (++selfStopping == 3) {
            timer->invalidate();
        }
    });
    // Both timers have the same interval, so ten firings of the first leave the second ample time
    // for a fourth. Its count staying at 3 shows that it really stopped.
    EXPECT_TRUE(spinUntil([&] { return dropped >= 10; }, 5));
    EXPECT_EQ(selfStopping, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST(CairoPngEncoder, WritesStraightAlphaAndRefusesABufferOfTheWrongSize) {
    platform::linux_::CairoPngEncoder encoder;
    // The first pixel is premultiplied: red 128 at alpha 128 is full red at half opacity, so the
    // PNG has to store 255. Cairo premultiplies again on reading and gives 0x80800000. Had 128
    // been stored unchanged, the red read back would be about 64.
    platform::Image image{2, 1, 1, {128, 0, 0, 128, 0, 0, 255, 255}};
    auto png = encoder.encode(image);
    ASSERT_TRUE(png.has_value());
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        size_t at = 0;
    } reader{&*png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            // Asking for more than is left is a read error and never a read past the end of the
            // buffer.
            if (r->at + length > r->bytes->size()) {
                return CAIRO_STATUS_READ_ERROR;
            }
            std::copy_n(r->bytes->data() + r->at, length, data);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
    // The picture has a single row, so plain indexes do and the stride can be ignored.
    EXPECT_EQ(pixels[0], 0x80800000u);
    EXPECT_EQ(pixels[1], 0xFF0000FFu);
    cairo_surface_destroy(surface);

    // Two by two pixels need 16 bytes, and only 4 are given.
    EXPECT_FALSE(encoder.encode({2, 2, 1, {0, 0, 0, 0}}).has_value());
    EXPECT_FALSE(encoder.encode({}).has_value());
}

class LinuxDesktopServices : public DesktopPlatformSuite {};

TEST_F(LinuxDesktopServices, TheTrashTakesAFileAndAMissingOneIsAnError) {
    auto note = sharedDesktop().home() / "note.txt";
    writeFile(note, "text");
    platformObject->workspace().moveToTrash(note);
    EXPECT_FALSE(std::filesystem::exists(note));
    EXPECT_EQ(readFileOrEmpty(sharedDesktop().dataHome() / "Trash/files/note.txt"), "text");
    try {
        platformObject->workspace().moveToTrash(note);
        FAIL() << "a missing file was trashed";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

// Finds a visible message dialog among the process's top-level windows, or null if there is none.
// The tests poll it, since the dialog opens some time after the request.
GtkWidget* openDialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* window = windows; window; window = window->next) {
        if (GTK_IS_MESSAGE_DIALOG(window->data) && gtk_widget_get_visible(GTK_WIDGET(window->data))) {
            found = GTK_WIDGET(window->data);
        }
    }
    // Only the list is freed; the windows in it still belong to GTK.
    g_list_free(windows);
    return found;
}

TEST_F(LinuxDesktopServices, AnAlertAnswersLaterWithTheChosenButtonOrNone) {
    platform::PanelConfiguration configuration;
    configuration.contentRect = {100, 100, 400, 300};
    auto panel = platformObject->makePanel(configuration);
    panel->orderFrontRegardless();
    struct Case {
        int response;
        std::optional<std::size_t> button;
    };
    // A button's response is its index, so 0 and 1 come back as they are. Closing the window
    // presses no button and must come back as no choice.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{GTK_RESPONSE_DELETE_EVENT, std::nullopt}}) {
        // The outer optional tells whether an answer has come at all, the inner one which button
        // it was. A closed dialog is thus an answer without a button.
        std::optional<std::optional<std::size_t>> answer;
        platformObject->dialogs().runAlert({"移到回收站？", "可以从回收站恢复。", {"移到回收站", "取消"}},
                                           panel,
                                           [&](std::optional<std::size_t> button) { answer = button; });
        // The callback must not run inside the call; the answer comes only after a response
        // further down.
        EXPECT_FALSE(answer.has_value());
        EXPECT_EQ(g_main_depth(), 0);
        GtkWidget* dialog = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (dialog = openDialog()) != nullptr; }, 5));
        // The platform's interface does not show its GTK window here, so the cast reaches the
        // Linux panel behind it.
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)),
                  dynamic_cast<platform::linux_::LinuxPanel*>(panel.get())->window());
        gtk_dialog_response(GTK_DIALOG(dialog), c.response);
        // The callback writes to a local variable, so each round waits for its answer before that
        // variable goes away.
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 5));
        EXPECT_EQ(*answer, c.button);
    }
    panel->orderOut();
}

// Without a notifier watcher, a tray host is an XEmbed tray owning the screen's selection; the colour
// it announces tells a dark tray (light icon) from a light one, and without one the theme decides.
TEST_F(LinuxDesktopServices, AnXEmbedTrayIsAHostAndItsAnnouncedColourTellsADarkOne) {
    using namespace platform::linux_;
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    EXPECT_FALSE(trayHostPresent()) << "no watcher and no tray on the test desktop";
    // The window is never shown. It exists only to own the selection and to carry the colours.
    Window tray = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    // The name ends in the screen's number, so on screen 0 it is "_NET_SYSTEM_TRAY_S0".
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    XSetSelectionOwner(x, XInternAtom(x, selection.c_str(), False), tray, CurrentTime);
    // Xlib buffers its requests. This makes the server carry them out before the host is looked
    // for.
    XSync(x, False);
    EXPECT_TRUE(trayHostPresent());
    EXPECT_FALSE(trayIsDark()) << "no colour announced: the light default theme";
    Atom colors = XInternAtom(x, "_NET_SYSTEM_TRAY_COLORS", False);
    // What a tray announces is its foreground: near-white symbols mean a dark background, and
    // near-black ones a light background.
    for (auto [channel, dark] : {std::pair{0xFFFFul, true}, std::pair{0x1000ul, false}}) {
        // Xlib takes 32-bit property data as an array of long, even where a long has 64 bits. The
        // property holds four colours of three channels each, and only the first, the normal
        // foreground, is filled in.
        long values[12] = {};
        for (int i = 0; i < 3; ++i)
            values[i] = static_cast<long>(channel);
        XChangeProperty(x, tray, colors, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(values), 12);
        XSync(x, False);
        EXPECT_EQ(trayIsDark(), dark) << "foreground " << channel;
    }
    // The server drops a selection when its owner window is destroyed, so there is no need to give
    // it up first.
    XDestroyWindow(x, tray);
    XSync(x, False);
    EXPECT_FALSE(trayHostPresent()) << "the tray went away";
}

// The labels of the buttons inside a widget tree.
void collectButtonLabels(GtkWidget* widget, std::vector<std::string>& labels) {
    // A button that holds its own child widget in place of a text has a null label and is passed
    // over.
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
        labels.emplace_back(gtk_button_get_label(GTK_BUTTON(widget)));
    // This is no alternative to the test above: a button is a container too, and its children are
    // searched as well.
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next)
            collectButtonLabels(GTK_WIDGET(child->data), labels);
        g_list_free(children);
    }
}

// GTK's own texts in the folder chooser are Chinese like the page, whatever the locale of the process.
TEST_F(LinuxDesktopServices, TheFolderChooserSpeaksThePagesLanguage) {
    std::optional<std::optional<std::filesystem::path>> answer;
    platformObject->dialogs().chooseFolder(
        {"选择纯文本同步文件夹", "使用此文件夹", true}, nullptr,
        [&](std::optional<std::filesystem::path> folder) { answer = folder; });
    GtkWidget* chooser = nullptr;
    // The chooser is found like a message dialog, by its type among the visible top-level windows.
    // The list is freed on every attempt.
    ASSERT_TRUE(spinUntil(
        [&] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* window = windows; window; window = window->next)
                if (GTK_IS_FILE_CHOOSER_DIALOG(window->data) &&
                    gtk_widget_get_visible(GTK_WIDGET(window->data)))
                    chooser = GTK_WIDGET(window->data);
            g_list_free(windows);
            return chooser != nullptr;
        },
        5));
    std::vector<std::string> labels;
    collectButtonLabels(chooser, labels);
    // The request gives a title and the text of the accept button only, so this label, with its
    // mnemonic, can come only from GTK's own translation.
    EXPECT_NE(std::find(labels.begin(), labels.end(), "取消(_C)"), labels.end())
        << ::testing::PrintToString(labels);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    // Waiting for the answer makes sure that the callback, which writes to a local variable, has
    // run before the test returns.
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 5));
}

// An alert that names no parent (the update check's) still belongs to the panel on screen: transient
// for it, modal (no key reaches the page behind it), centred on it and holding the focus.
TEST_F(LinuxDesktopServices, AnAlertWithoutAParentBelongsToThePanelOnScreenAndTakesTheFocus) {
    platform::PanelConfiguration configuration;
    configuration.contentRect = {300, 200, 800, 500};
    auto panel = platformObject->makePanel(configuration);
    panel->orderFrontRegardless();
    GtkWindow* panelWindow = dynamic_cast<platform::linux_::LinuxPanel*>(panel.get())->window();
    // The alert names no parent, so the panel has to be on screen before the alert is asked for.
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(panelWindow)); }, 5));
    std::optional<std::optional<std::size_t>> answer;
    platformObject->dialogs().runAlert({"更新", "由软件包管理器提供。", {"好"}}, nullptr,
                                       [&](std::optional<std::size_t> button) { answer = button; });
    GtkWidget* dialog = nullptr;
    // The dialog must be mapped and not just found, because its position and size are compared
    // below.
    ASSERT_TRUE(
        spinUntil([&] { return (dialog = openDialog()) != nullptr && gtk_widget_get_mapped(dialog); }, 5));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), panelWindow);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    // The focus arrives some time after the window appears, so it is polled and not read once.
    EXPECT_TRUE(spinUntil([&] { return gtk_window_is_active(GTK_WINDOW(dialog)); }, 5)) << "it has the focus";
    int panelX = 0, panelY = 0, panelWidth = 0, panelHeight = 0, x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(panelWindow, &panelX, &panelY);
    gtk_window_get_size(panelWindow, &panelWidth, &panelHeight);
    gtk_window_get_position(GTK_WINDOW(dialog), &x, &y);
    gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
    // The centres are compared and not the corners: a panel at 300,200 of 800 × 500 has its centre
    // at 700,450. The tolerance of two pixels leaves room for the halves lost in integer division.
    EXPECT_NEAR(x + width / 2, panelX + panelWidth / 2, 2) << "centred across the panel";
    EXPECT_NEAR(y + height / 2, panelY + panelHeight / 2, 2) << "and down it";
    // The only button has index 0, so this closes the alert as a press on it would.
    gtk_dialog_response(GTK_DIALOG(dialog), 0);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 5));
    panel->orderOut();
}

} // namespace
} // namespace zenmirl::e2e
