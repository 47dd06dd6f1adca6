#pragma once

#include "platform/ContentView.hpp"

#include <functional>
#include <map>
#include <memory>

typedef struct _GtkWidget GtkWidget;

// The panel's window-controls group: the standard close, minimise and maximise buttons as GTK draws
// them in title bars, 20 points square, starting invisible (alpha 0). They live in a small popup window of
// their own that follows the panel, above it: a child window inside the panel would cover the web view below
// it with a hole, since X does not blend child windows. Without a compositor the popup could not be
// transparent either; it is then shown only while a button is visible, filled with the page's title
// bar colour and shaped to the buttons. Main thread only.
namespace zenmirl::platform::linux_ {

class LinuxWindowButtons {
public:
    // `panel` is the panel's toplevel, `panelFrame` gives its frame in screen points; both must
    // outlive this object.
    LinuxWindowButtons(GtkWidget* panel, std::function<Rect()> panelFrame);
    ~LinuxWindowButtons();
    LinuxWindowButtons(const LinuxWindowButtons&) = delete;
    LinuxWindowButtons& operator=(const LinuxWindowButtons&) = delete;

    // The button of that kind, made on the first call and the same object afterwards.
    std::shared_ptr<WindowButton> button(WindowButtonKind kind);

    Rect frame() const { return frame_; }
    // Places the group, in the panel's view coordinates (origin bottom left); call again when the
    // panel moved or changed its size.
    void setFrame(const Rect& frame);

    // Shows or hides the popup as the panel and the buttons' alpha require.
    void update();

    GtkWidget* popup() const { return popup_; }

private:
    GtkWidget* panel_;
    GtkWidget* popup_;
    GtkWidget* group_;
    std::function<Rect()> panelFrame_;
    Rect frame_;
    std::map<WindowButtonKind, std::shared_ptr<WindowButton>> buttons_;
    unsigned long handlers_[3] = {};
};

} // namespace zenmirl::platform::linux_
