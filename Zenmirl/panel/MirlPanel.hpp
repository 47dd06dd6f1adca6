#pragma once

#include "platform/ContentView.hpp"
#include "platform/Keys.hpp"
#include "platform/Panel.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace zenmirl {

class ResizeSurface;

// The application's side of the floating panel: it owns the platform panel and its content view and
// takes the panel's command-key shortcuts. The panel never activates the application, can become key
// nonetheless, and is never constrained to a screen (the platform panel guarantees those). Main thread
// only.
class MirlPanel {
public:
    // Wraps the panel and becomes its key-equivalent handler. `command` starts absent. Throws nothing.
    explicit MirlPanel(std::shared_ptr<platform::Panel> window);
    ~MirlPanel();

    MirlPanel(const MirlPanel&) = delete;
    MirlPanel& operator=(const MirlPanel&) = delete;

    // Handles a command-key shortcut by key code; returns true when it took the key.
    std::function<bool(std::uint16_t keyCode)> command;

    // A key press with Command (Shift allowed, neither Control nor Option) goes to `command`; true when
    // it took the key, otherwise false and the platform's own handling follows.
    bool performKeyEquivalent(const platform::KeyEvent& event);

    platform::Panel& window() const { return *window_; }
    const std::shared_ptr<platform::Panel>& native() const { return window_; }

    // Makes the view the panel's content view and keeps it alive; null removes it.
    void setContentView(std::shared_ptr<platform::ContentView> view);
    const std::shared_ptr<platform::ContentView>& contentView() const { return contentView_; }
    // The content view when it is the panel's ResizeSurface, else null.
    ResizeSurface* resizeSurface() const;

private:
    std::shared_ptr<platform::Panel> window_;
    std::shared_ptr<platform::ContentView> contentView_;
};

} // namespace zenmirl
