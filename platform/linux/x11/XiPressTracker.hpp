#pragma once

#include <cstdint>
#include <map>
#include <optional>

// What is held down right now, rebuilt from raw presses and releases, which carry no state of their
// own. A release of a key or button that is not down is dropped: some injectors send a modifier's
// release twice, and a second release must not read as a second tap.
namespace zenmirl::platform::linux_ {

class XiPressTracker {
public:
    // Records a key press. `flag` is the modifier flag the key holds (0 for other keys); it is taken
    // at press time so that a mapping change while the key is down still releases the same flag.
    // Returns false when the key was already down (nothing changes).
    bool pressKey(unsigned keycode, std::uint64_t flag);
    // Records a key release. Returns the flag the key held, or nothing when the key was not down
    // (the release is then to be dropped).
    std::optional<std::uint64_t> releaseKey(unsigned keycode);
    // The flags of the modifiers held, with Caps Lock's flag when the lock is on.
    std::uint64_t flags() const;
    void setCapsLock(bool on) { capsLock_ = on; }

    // Buttons as the application counts them: bit 0 left, bit 1 right, bit 2 middle, then the rest.
    // X buttons 4 to 7 are the scroll wheel and count as no button. Returns false for those and for
    // a press of a held button or a release of one that is not held.
    bool pressButton(unsigned xButton);
    bool releaseButton(unsigned xButton);
    std::uint32_t buttons() const { return buttons_; }

    // Forgets everything, for a restart of the tap; `buttons` seeds what is held at that moment.
    void reset(std::uint32_t buttons = 0);

    // The application's button bit of an X button, or 0 for the wheel and for buttons past 32.
    static std::uint32_t buttonBit(unsigned xButton);

private:
    std::map<unsigned, std::uint64_t> keys_;
    std::uint32_t buttons_ = 0;
    bool capsLock_ = false;
};

} // namespace zenmirl::platform::linux_
