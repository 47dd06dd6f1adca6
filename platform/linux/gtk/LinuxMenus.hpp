#pragma once

#include "platform/Geometry.hpp"
#include "platform/Keys.hpp"
#include "platform/Menu.hpp"

#include <memory>

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace zenmirl::platform::linux_ {

class LinuxApplication;

// The application's menus as GTK menus. There is no global menu bar on this desktop: the main
// menu's key equivalents work through the panel's key handling, and menus open as pop-ups.
struct LinuxMenus {
    // Opens the menu at a point of the widget (its own coordinates, top left origin) and returns at
    // once; the menu's delegate hears it open and close, a chosen item runs on the main thread.
    // `trigger` is the button press that led here (GTK wants one); null is allowed.
    static void popUp(std::shared_ptr<Menu> menu, GtkWidget* widget, Point location, GdkEvent* trigger,
                      LinuxApplication& application);

    // The menu as a GTK menu with its items shown, for a holder that pops it up itself (a tray icon).
    // A chosen item runs on the main thread. The menu is a floating reference.
    static GtkWidget* build(const std::shared_ptr<Menu>& menu, LinuxApplication& application);

    // Finds the enabled item of the menu or its submenus whose key equivalent matches the key press
    // and runs it. Returns whether one ran.
    static bool performKeyEquivalent(Menu& menu, const KeyEvent& event, LinuxApplication& application);
};

} // namespace zenmirl::platform::linux_
