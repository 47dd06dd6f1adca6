#pragma once

#include <cstdint>
#include <string>

// Event types, modifier flags and key codes in the application's own numbering. Backends translate
// their native codes into these (on Linux: X keysyms; Ctrl plays Command for shortcuts).
namespace zenmirl::platform {

namespace EventType {
inline constexpr std::uint32_t leftMouseDown = 1;
inline constexpr std::uint32_t leftMouseUp = 2;
inline constexpr std::uint32_t rightMouseDown = 3;
inline constexpr std::uint32_t rightMouseUp = 4;
inline constexpr std::uint32_t mouseMoved = 5;
inline constexpr std::uint32_t leftMouseDragged = 6;
inline constexpr std::uint32_t rightMouseDragged = 7;
inline constexpr std::uint32_t keyDown = 10;
inline constexpr std::uint32_t keyUp = 11;
inline constexpr std::uint32_t flagsChanged = 12;
inline constexpr std::uint32_t otherMouseDown = 25;
inline constexpr std::uint32_t otherMouseUp = 26;
inline constexpr std::uint32_t otherMouseDragged = 27;
// Notices an event tap receives when the system has switched it off.
inline constexpr std::uint32_t tapDisabledByTimeout = 0xFFFFFFFEu;
inline constexpr std::uint32_t tapDisabledByUserInput = 0xFFFFFFFFu;
} // namespace EventType

namespace ModifierFlag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t help = 0x400000;
inline constexpr std::uint64_t function = 0x800000;
// The device-independent modifier bits.
inline constexpr std::uint64_t deviceIndependentMask = 0xFFFF0000;
} // namespace ModifierFlag

namespace KeyCode {
inline constexpr std::uint16_t q = 12;
inline constexpr std::uint16_t w = 13;
inline constexpr std::uint16_t equal = 24;
inline constexpr std::uint16_t minus = 27;
inline constexpr std::uint16_t zero = 29;
inline constexpr std::uint16_t m = 46;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
inline constexpr std::uint16_t keypadPlus = 69;
inline constexpr std::uint16_t keypadMinus = 78;
inline constexpr std::uint16_t keypadZero = 82;
} // namespace KeyCode

// Bits of the held-mouse-buttons set: bit 0 the left button, bit 1 the right, bit n button n + 1.
namespace MouseButton {
inline constexpr unsigned left = 1u << 0;
inline constexpr unsigned right = 1u << 1;
inline constexpr unsigned other = 1u << 2;
} // namespace MouseButton

// A key press as the panel's key-equivalent path sees it.
struct KeyEvent {
    std::uint32_t type = EventType::keyDown;
    std::uint64_t modifierFlags = 0;
    std::uint16_t keyCode = 0;
    std::string characters;
    std::string charactersIgnoringModifiers;
    bool isARepeat = false;
};

} // namespace zenmirl::platform
