#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

// What the summon tests look at on the X server, through a connection of their own: the panel's
// window, the focus, and a probe window that plays another application below the panel.
namespace zenmirl::e2e {

// A window's frame in root pixels.
struct WindowFrame {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Press {
    int x = 0, y = 0;
};

class XDesk {
public:
    // Opens the display; throws std::runtime_error when it cannot.
    explicit XDesk(const std::string& display);
    ~XDesk();
    XDesk(const XDesk&) = delete;
    XDesk& operator=(const XDesk&) = delete;

    // Maps a window covering the screen, named "probe", with this process's pid, and gives it the
    // focus (directly and through the window manager, when one runs). False when it did not get it.
    bool openProbe();
    bool probeHasFocus();
    // The presses the probe received since the last call, in root pixels.
    std::vector<Press> probePresses();

    // The first window named `name` at least `minWidth` wide, searched through the whole tree (a
    // window manager reparents clients); remembered once found.
    bool viewable(const std::string& name, int minWidth);
    std::optional<WindowFrame> frame(const std::string& name, int minWidth);
    // Whether the focus lies in that window or one of its children.
    bool hasFocus(const std::string& name, int minWidth);
    // Whether a window named `name`, narrower than `maxWidth`, is iconified (WM_STATE Iconic, or
    // _NET_WM_STATE_HIDDEN on a window the window manager keeps mapped).
    bool iconic(const std::string& name, int maxWidth);
    // Whether a window named `name`, narrower than `maxWidth`, is in the window manager's client list
    // (_NET_CLIENT_LIST), where task bars and Alt-Tab find their entries.
    bool listed(const std::string& name, int maxWidth);
    // Asks the window manager to activate that window, as a task bar does.
    void activate(const std::string& name, int maxWidth);
    // Forgets the windows found, for a restarted application.
    void forget() { found_.clear(); }

    unsigned long focusWindow();
    // The extents of the window's bounding shape, relative to the window; the whole window when it
    // has no shape of its own.
    std::optional<WindowFrame> boundingShape(const std::string& name, int minWidth);
    // The name of the cursor shown now ("" when it has none).
    std::string cursorName();
    // The colour of a root pixel as 0xRRGGBB, as shown (through the compositor when one runs).
    unsigned long pixel(int x, int y);
    unsigned long probe() const { return probe_; }

private:
    unsigned long find(const std::string& name, int minWidth, int maxWidth = 1 << 30);

    Display* display_;
    unsigned long probe_ = 0;
    std::vector<std::pair<std::string, unsigned long>> found_;
};

} // namespace zenmirl::e2e
