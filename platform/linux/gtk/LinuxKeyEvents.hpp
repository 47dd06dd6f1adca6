#pragma once

#include "platform/Keys.hpp"

#include <optional>

typedef struct _GdkEventKey GdkEventKey;

namespace zenmirl::platform::linux_ {

// A GDK key press in the application's terms. For shortcuts Ctrl plays Command, Alt Option and
// Super Control. The key code is that of the key's unshifted symbol on the current layout; nothing
// when the application has no code for the key.
std::optional<KeyEvent> keyEventFromGdk(const GdkEventKey* event);

// Whether a shortcut modifier (Command, Option or Control) is held: such presses are key
// equivalents; all others are typing for the page.
bool isShortcut(const KeyEvent& event);

} // namespace zenmirl::platform::linux_
