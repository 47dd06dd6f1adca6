#pragma once

#include "platform/ContentView.hpp"

#include <functional>
#include <map>
#include <memory>

typedef struct _GtkWidget GtkWidget;

// The panel's window-controls group: a fixed container over the web view, in the panel's overlay,
// holding the standard close, minimise and maximise buttons as GTK draws them in title bars. The
// buttons start invisible (alpha 0). Main thread only.
namespace zenmirl::platform::linux_ {

class LinuxWindowButtons {
public:
    // `overlay` is the panel's GtkOverlay; `panelHeight` gives the panel's height in points, to turn
    // the group's frame (view coordinates, origin bottom left) into the overlay's top-left placement.
    LinuxWindowButtons(GtkWidget* overlay, std::function<double()> panelHeight);
    ~LinuxWindowButtons();
    LinuxWindowButtons(const LinuxWindowButtons&) = delete;
    LinuxWindowButtons& operator=(const LinuxWindowButtons&) = delete;

    // The button of that kind, made on the first call and the same object afterwards.
    std::shared_ptr<WindowButton> button(WindowButtonKind kind);

    Rect frame() const { return frame_; }
    // Places the group; call again after the panel's height changed.
    void setFrame(const Rect& frame);

    GtkWidget* widget() const { return group_; }

private:
    GtkWidget* overlay_;
    GtkWidget* group_;
    std::function<double()> panelHeight_;
    Rect frame_;
    std::map<WindowButtonKind, std::shared_ptr<WindowButton>> buttons_;
};

} // namespace zenmirl::platform::linux_
