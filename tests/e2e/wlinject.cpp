// A virtual pointer and a virtual keyboard on a wlroots compositor, for the Wayland end-to-end tests.
// It stays connected and reads one command per line from standard input, answering "ok" once the
// compositor has taken it (one keyboard for the whole run: a keyboard made per call loses keys):
//   abs X Y W H    pointer to (X, Y) of a W x H layout
//   move DX DY [N MS]   relative motion, N times MS milliseconds apart (a hand's push, not a jump)
//   press | release   the left button                      type TEXT    lower-case letters and digits
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <linux/input-event-codes.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// Each pointer stays null until the compositor announces that interface, which is how main tells
// what is lacking.
struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

// Runs once for each global during main's first round trip. It binds the three interfaces needed,
// at version 1, and ignores the others.
void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        globals->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

// Does nothing, but must exist: libwayland aborts when an event arrives for a null listener entry.
void withdrawn(void*, wl_registry*, uint32_t) {}

// Key codes run consecutively along a keyboard row, so the place in the row is added to the row's
// first code. For example 'e' is at index 2 of "qwertyuiop", giving KEY_Q + 2, which is KEY_E. The
// result 0 means that no key fits, as for capitals.
uint32_t keyFor(char c) {
    static const char* rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint32_t starts[] = {KEY_1, KEY_Q, KEY_A, KEY_Z};
    for (int row = 0; row < 4; ++row)
        if (const char* at = std::strchr(rows[row], c); at && c)
            return starts[row] + static_cast<uint32_t>(at - rows[row]);
    return c == ' ' ? KEY_SPACE : 0;
}

// The compositor needs a keymap before it accepts keys from a virtual keyboard. The text travels
// as a file descriptor, here an anonymous memory file, and the size includes the terminating null.
bool sendKeymap(zwp_virtual_keyboard_v1* keyboard) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = std::strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    if (written)
        zwp_virtual_keyboard_v1_keymap(keyboard, XKB_KEYMAP_FORMAT_TEXT_V1, fd, static_cast<uint32_t>(size));
    if (fd >= 0)
        close(fd);
    free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return written;
}

} // namespace

// Connects, sets up both devices, then handles commands until standard input closes. A setup
// failure ends it with status 1 before any "ok".
int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wlinject: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{&announced, &withdrawn};
    wl_registry_add_listener(registry, &listener, &globals);
    // The globals are announced during this round trip. Checking them earlier would find them all
    // null.
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.pointers || !globals.keyboards) {
        std::fprintf(stderr, "wlinject: the compositor offers no virtual pointer or keyboard\n");
        return 1;
    }
    auto* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
    auto* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboards, globals.seat);
    if (!sendKeymap(keyboard))
        return 1;
    wl_display_roundtrip(display);
    // A counter serves as the event time, which keeps the timestamps increasing without a clock.
    uint32_t time = 1;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "abs") {
            uint32_t x = 0, y = 0, width = 1, height = 1;
            words >> x >> y >> width >> height;
            // The position is a fraction of the given extent: "abs 640 200 1280 800" lands halfway
            // across and a quarter of the way down.
            zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, x, y, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (command == "move") {
            double dx = 0, dy = 0;
            // These defaults survive when the line leaves the numbers out, so "move 0 -6" is a
            // single motion.
            int count = 1, interval = 0;
            words >> dx >> dy >> count >> interval;
            // With "move 0 -6 16 25" this sends 16 motions of 6 upward, 96 in total, with 15
            // pauses of 25 ms between them.
            for (int motion = 0; motion < count; ++motion) {
                if (motion > 0)
                    usleep(static_cast<useconds_t>(interval) * 1000);
                zwlr_virtual_pointer_v1_motion(pointer, time++, wl_fixed_from_double(dx),
                                               wl_fixed_from_double(dy));
                zwlr_virtual_pointer_v1_frame(pointer);
                // Without the flush the motions would wait in the client's buffer and arrive
                // together, losing their spacing.
                wl_display_flush(display);
            }
        } else if (command == "press" || command == "release") {
            zwlr_virtual_pointer_v1_button(pointer, time++, BTN_LEFT,
                                           command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                              : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (command == "type") {
            std::string text;
            // Skips the blanks after the command and takes the rest of the line, so spaces inside
            // the text are typed.
            std::getline(words >> std::ws, text);
            for (char c : text) {
                uint32_t key = keyFor(c);
                if (!key)
                    continue;
                zwp_virtual_keyboard_v1_key(keyboard, time++, key, WL_KEYBOARD_KEY_STATE_PRESSED);
                zwp_virtual_keyboard_v1_key(keyboard, time++, key, WL_KEYBOARD_KEY_STATE_RELEASED);
                // Each key is handled by the compositor before the next one is sent, and the pause
                // spreads them out in time.
                wl_display_roundtrip(display);
                usleep(20000);
            }
        }
        wl_display_roundtrip(display);
        // endl flushes; on a pipe the answer would otherwise stay in the buffer while the reader
        // waits for it.
        std::cout << "ok" << std::endl;
    }
    wl_display_disconnect(display);
    return 0;
}
