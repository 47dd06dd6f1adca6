#include "platform/linux/gtk/LinuxKeyEvents.hpp"

#include "platform/linux/x11/XiKeyMap.hpp"

#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

std::string utf8Of(guint keyval) {
    gunichar character = gdk_keyval_to_unicode(keyval);
    if (character == 0) {
        return {};
    }
    char buffer[8] = {};
    int length = g_unichar_to_utf8(character, buffer);
    return std::string(buffer, static_cast<size_t>(length));
}

guint unshiftedKeyval(const GdkEventKey* event) {
    guint keyval = event->keyval;
    gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        event->hardware_keycode, GdkModifierType(0), event->group, &keyval,
                                        nullptr, nullptr, nullptr);
    return keyval;
}

std::uint64_t flagsOf(guint state) {
    std::uint64_t flags = 0;
    if (state & GDK_SHIFT_MASK) {
        flags |= ModifierFlag::shift;
    }
    if (state & GDK_LOCK_MASK) {
        flags |= ModifierFlag::capsLock;
    }
    if (state & GDK_CONTROL_MASK) {
        flags |= ModifierFlag::command;
    }
    if (state & GDK_MOD1_MASK) {
        flags |= ModifierFlag::option;
    }
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) {
        flags |= ModifierFlag::control;
    }
    return flags;
}

} // namespace

std::optional<KeyEvent> keyEventFromGdk(const GdkEventKey* event) {
    guint base = unshiftedKeyval(event);
    auto code = keyCodeForKeysym(base);
    if (!code) {
        return std::nullopt;
    }
    KeyEvent key;
    key.type = EventType::keyDown;
    key.keyCode = *code;
    key.modifierFlags = flagsOf(event->state);
    key.characters = utf8Of(event->keyval);
    key.charactersIgnoringModifiers = utf8Of(base);
    return key;
}

bool isShortcut(const KeyEvent& event) {
    return (event.modifierFlags & (ModifierFlag::command | ModifierFlag::option | ModifierFlag::control)) !=
           0;
}

} // namespace zenmirl::platform::linux_
