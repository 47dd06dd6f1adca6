#include "Zenmirl/panel/MirlPanel.hpp"

#include "Zenmirl/panel/ResizeSurface.hpp"

#include <utility>

namespace zenmirl {

namespace Flag = platform::ModifierFlag;

MirlPanel::MirlPanel(std::shared_ptr<platform::Panel> window) : window_(std::move(window)) {
    window_->setKeyEquivalentHandler(
        [this](const platform::KeyEvent& event) { return performKeyEquivalent(event); });
}

// The platform panel may be held elsewhere too; its handler must not reach this object once it is gone.
MirlPanel::~MirlPanel() {
    window_->setKeyEquivalentHandler({});
}

bool MirlPanel::performKeyEquivalent(const platform::KeyEvent& event) {
    std::uint64_t flags = event.modifierFlags;
    bool commandOnly = (flags & Flag::command) && !(flags & (Flag::control | Flag::option));
    return commandOnly && command && command(event.keyCode);
}

void MirlPanel::setContentView(std::shared_ptr<platform::ContentView> view) {
    contentView_ = std::move(view);
    window_->setContentView(contentView_);
}

ResizeSurface* MirlPanel::resizeSurface() const {
    return dynamic_cast<ResizeSurface*>(contentView_.get());
}

} // namespace zenmirl
