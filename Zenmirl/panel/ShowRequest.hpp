#pragma once

#include "platform/Screens.hpp"

#include <string>

namespace zenmirl {

// One show of the panel: on which screen (the remembered screen wins while it is attached), whether it
// takes focus for typing and stays pinned (`fixed`), and why, as the page's guide hears it ("edge",
// "shortcut", "manual").
struct ShowRequest {
    platform::Screen screen;
    bool fixed = false;
    std::string reason = "manual";
};

// How a hide runs: at once, animated, or animated and called off when the pointer comes back to the
// paper (the presence check's own hide).
enum class HideMode { immediate, animated, untilReentry };

} // namespace zenmirl
