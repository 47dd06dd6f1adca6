#include "platform/linux/LinuxMenus.hpp"

#include "platform/linux/LinuxApplication.hpp"

#include <cctype>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

// The modifiers that matches() compares. Caps Lock is left out, so it does not disturb shortcuts.
constexpr std::uint64_t shortcutFlags =
    ModifierFlag::command | ModifierFlag::option | ModifierFlag::control | ModifierFlag::shift;

// Data of one "activate" handler, freed with it. The item is held by a strong reference, the
// application by a bare pointer, so the application must outlive the menu.
struct ItemAction {
    std::shared_ptr<MenuItem> item;
    LinuxApplication* application;
};

GtkWidget* buildMenu(const std::shared_ptr<Menu>& menu, LinuxApplication& application);

GtkWidget* buildItem(const std::shared_ptr<MenuItem>& item, LinuxApplication& application) {
    if (item->isSeparator()) {
        return gtk_separator_menu_item_new();
    }
    GtkWidget* widget = item->isOn() ? gtk_check_menu_item_new_with_label(item->title().c_str())
                                     : gtk_menu_item_new_with_label(item->title().c_str());
    if (item->isOn()) {
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    }
    gtk_widget_set_sensitive(widget, item->isEnabled());
    if (item->submenu()) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), buildMenu(item->submenu(), application));
        return widget;
    }
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* action = static_cast<ItemAction*>(data);
            auto item = action->item;
            item->perform(*action->application);
        }),
        new ItemAction{item, &application},
        [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags(0));
    return widget;
}

GtkWidget* buildMenu(const std::shared_ptr<Menu>& menu, LinuxApplication& application) {
    GtkWidget* widget = gtk_menu_new();
    for (const auto& item : menu->items()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(widget), buildItem(item, application));
    }
    // For a GtkMenu this shows the items but not the menu itself, so nothing pops up yet.
    gtk_widget_show_all(widget);
    return widget;
}

bool matches(const MenuItem& item, const KeyEvent& event) {
    const std::string& key = item.keyEquivalent();
    if (key.size() != 1 || event.charactersIgnoringModifiers.size() != 1) {
        return false;
    }
    // An upper-case key equivalent means the letter with Shift.
    bool upper = std::isupper(static_cast<unsigned char>(key[0]));
    // Key "S" with Command wants Command and Shift. Ctrl+Shift+S arrives as "s" with both flags
    // and matches; Ctrl+S lacks Shift and does not. The letters are compared without regard to
    // case, as Shift is already in the flags.
    std::uint64_t wanted = item.keyEquivalentModifierMask() | (upper ? ModifierFlag::shift : 0);
    return std::tolower(static_cast<unsigned char>(key[0])) ==
               std::tolower(static_cast<unsigned char>(event.charactersIgnoringModifiers[0])) &&
           (event.modifierFlags & shortcutFlags) == (wanted & shortcutFlags);
}

} // namespace

void LinuxMenus::popUp(std::shared_ptr<Menu> menu, GtkWidget* widget, Point location, GdkEvent* trigger,
                       LinuxApplication& application) {
    GtkWidget* popup = buildMenu(menu, application);
    gtk_menu_attach_to_widget(GTK_MENU(popup), widget, nullptr);
    auto* held = new std::shared_ptr<Menu>(menu);
    g_signal_connect_data(
        popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
            (*static_cast<std::shared_ptr<Menu>*>(data))->didClose();
            // Destroyed later: an item's "activate" comes after "deactivate".
            g_idle_add(
                [](gpointer menu) -> gboolean {
                    gtk_widget_destroy(GTK_WIDGET(menu));
                    return G_SOURCE_REMOVE;
                },
                shell);
        }),
        held, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Menu>*>(data); },
        GConnectFlags(0));
    menu->willOpen();
    GdkRectangle at{static_cast<int>(location.x), static_cast<int>(location.y), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), gtk_widget_get_window(widget), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
}

// Searches depth first in item order. Disabled items are passed over, so a later item with the
// same keys can still match. The result is what perform() returns, so a submenu's match that
// reports false lets the search go on in the menu above.
bool LinuxMenus::performKeyEquivalent(Menu& menu, const KeyEvent& event, LinuxApplication& application) {
    for (const auto& item : menu.items()) {
        if (item->submenu() && performKeyEquivalent(*item->submenu(), event, application)) {
            return true;
        }
        if (!item->submenu() && item->isEnabled() && matches(*item, event)) {
            // item refers into the menu's own list, which the action may change, so a copy holds
            // the item through the call.
            auto held = item;
            return held->perform(application);
        }
    }
    return false;
}

} // namespace zenmirl::platform::linux_
