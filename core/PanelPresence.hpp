#pragma once

namespace mirl::PanelPresence {

// Whether the visible panel should start to hide: only when the pointer is neither on the paper
// nor in the bridge region, no button is held, nothing is being composed (nor the first-run
// guide shown), the panel is not pinned and no menu is open.
constexpr bool shouldHide(bool insidePanel, bool insideBridge, bool mouseDown, bool composing, bool pinned,
                          bool menuOpen) {
    return !(insidePanel || insideBridge || mouseDown || composing || pinned || menuOpen);
}

} // namespace mirl::PanelPresence
