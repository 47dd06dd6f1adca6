#include "platform/linux/x11/XiPressTracker.hpp"

#include "platform/Keys.hpp"

namespace zenmirl::platform::linux_ {

bool XiPressTracker::pressKey(unsigned keycode, std::uint64_t flag) {
    return keys_.emplace(keycode, flag).second;
}

std::optional<std::uint64_t> XiPressTracker::releaseKey(unsigned keycode) {
    auto it = keys_.find(keycode);
    if (it == keys_.end())
        return std::nullopt;
    std::uint64_t flag = it->second;
    keys_.erase(it);
    return flag;
}

std::uint64_t XiPressTracker::flags() const {
    std::uint64_t flags = capsLock_ ? ModifierFlag::capsLock : 0;
    for (const auto& [keycode, flag] : keys_)
        if (flag != ModifierFlag::capsLock)
            flags |= flag;
    return flags;
}

std::uint32_t XiPressTracker::buttonBit(unsigned xButton) {
    switch (xButton) {
    case 1:
        return 1u << 0;
    case 2:
        return 1u << 2;
    case 3:
        return 1u << 1;
    default:
        return xButton >= 8 && xButton < 8 + 29 ? 1u << (xButton - 5) : 0;
    }
}

bool XiPressTracker::pressButton(unsigned xButton) {
    std::uint32_t bit = buttonBit(xButton);
    if (bit == 0 || (buttons_ & bit) != 0)
        return false;
    buttons_ |= bit;
    return true;
}

bool XiPressTracker::releaseButton(unsigned xButton) {
    std::uint32_t bit = buttonBit(xButton);
    if (bit == 0 || (buttons_ & bit) == 0)
        return false;
    buttons_ &= ~bit;
    return true;
}

void XiPressTracker::reset(std::uint32_t buttons) {
    keys_.clear();
    buttons_ = buttons;
    capsLock_ = false;
}

} // namespace zenmirl::platform::linux_
