#pragma once

#include <cstdint>
#include <optional>

// How X keysyms read to the application: the key codes and modifier flags that the summon triggers
// and the panel's shortcuts are written against. Pure functions; no X connection needed.
namespace zenmirl::platform::linux_ {

// A modifier key: its application key code and the flag it holds while down. Caps Lock carries its
// flag as a lock (see XiPressTracker), every other modifier while pressed.
struct ModifierKey {
    std::uint16_t keyCode;
    std::uint64_t flag;

    friend bool operator==(const ModifierKey&, const ModifierKey&) = default;
};

// The modifier that keysym stands for, or nothing for any other key. Left and right keys keep their
// sides apart: right Alt and AltGr (ISO_Level3_Shift) are the application's right Option, which the
// double tap ignores.
std::optional<ModifierKey> modifierForKeysym(unsigned long keysym);

// The application key code of a non-modifier keysym (letters, digits, the keys of the panel's
// shortcuts), or nothing when the application has no code for it.
std::optional<std::uint16_t> keyCodeForKeysym(unsigned long keysym);

} // namespace zenmirl::platform::linux_
