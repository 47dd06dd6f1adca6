#include "platform/linux/gtk/LinuxMenus.hpp"

#include "platform/linux/gtk/LinuxApplication.hpp"

#include <cctype>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace zenmirl::platform::linux_ {

namespace {

constexpr std::uint64_t shortcutFlags =
    ModifierFlag::command | ModifierFlag::option | ModifierFlag::control | ModifierFlag::shift;

struct ItemAction {
    std::shared_ptr<MenuItem> item;
    LinuxApplication* application;
};

constexpr const char* applicationMenuTitle = "Zenmirl";

GtkWidget* buildMenu(const std::shared_ptr<Menu>& menu, LinuxApplication& application);

// The key equivalent beside the title, with Ctrl for Command, Alt for Option and Super for Control.
void showKeyEquivalent(const MenuItem& item, GtkWidget* widget) {
    const std::string& key = item.keyEquivalent();
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
    if (key.size() != 1 || !GTK_IS_ACCEL_LABEL(label)) {
        return;
    }
    std::uint64_t mask = item.keyEquivalentModifierMask();
    unsigned modifiers = 0;
    if (mask & ModifierFlag::command) {
        modifiers |= GDK_CONTROL_MASK;
    }
    if (mask & ModifierFlag::option) {
        modifiers |= GDK_MOD1_MASK;
    }
    if (mask & ModifierFlag::control) {
        modifiers |= GDK_SUPER_MASK;
    }
    if ((mask & ModifierFlag::shift) || std::isupper(static_cast<unsigned char>(key[0]))) {
        modifiers |= GDK_SHIFT_MASK;
    }
    guint keyval = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(key[0])));
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval, GdkModifierType(modifiers));
}

GtkWidget* buildItem(const std::shared_ptr<MenuItem>& item, LinuxApplication& application) {
    if (item->isSeparator()) {
        return gtk_separator_menu_item_new();
    }
    // Without a menu bar the untitled application menu would show as a blank line.
    std::string title = item->title().empty() && item->submenu() ? applicationMenuTitle : item->title();
    GtkWidget* widget = item->isOn() ? gtk_check_menu_item_new_with_label(title.c_str())
                                     : gtk_menu_item_new_with_label(title.c_str());
    if (item->isOn()) {
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    }
    gtk_widget_set_sensitive(widget, item->isEnabled());
    showKeyEquivalent(*item, widget);
    if (item->submenu()) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), buildMenu(item->submenu(), application));
        return widget;
    }
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* action = static_cast<ItemAction*>(data);
            // Held here: performing may close the menu, which frees the action.
            auto performed = action->item;
            performed->perform(*action->application);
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
    std::uint64_t wanted = item.keyEquivalentModifierMask() | (upper ? ModifierFlag::shift : 0);
    return std::tolower(static_cast<unsigned char>(key[0])) ==
               std::tolower(static_cast<unsigned char>(event.charactersIgnoringModifiers[0])) &&
           (event.modifierFlags & shortcutFlags) == (wanted & shortcutFlags);
}

// The menu and every submenu under it: a pop-up opens and closes as a whole, so each of their delegates
// hears it, and the delegate's open state holds while the pointer moves between submenus.
std::vector<std::shared_ptr<Menu>> menuTree(const std::shared_ptr<Menu>& menu) {
    std::vector<std::shared_ptr<Menu>> tree{menu};
    for (const auto& item : menu->items()) {
        if (item->submenu()) {
            auto below = menuTree(item->submenu());
            tree.insert(tree.end(), below.begin(), below.end());
        }
    }
    return tree;
}

} // namespace

void LinuxMenus::popUp(std::shared_ptr<Menu> menu, GtkWidget* widget, Point location, GdkEvent* trigger,
                       LinuxApplication& application) {
    GtkWidget* popup = buildMenu(menu, application);
    gtk_menu_attach_to_widget(GTK_MENU(popup), widget, nullptr);
    using Tree = std::vector<std::shared_ptr<Menu>>;
    auto* held = new Tree(menuTree(menu));
    g_signal_connect_data(
        popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
            for (const auto& part : Tree(*static_cast<Tree*>(data))) {
                part->didClose();
            }
            // Destroyed later: an item's "activate" comes after "deactivate".
            g_idle_add(
                [](gpointer closed) -> gboolean {
                    gtk_widget_destroy(GTK_WIDGET(closed));
                    return G_SOURCE_REMOVE;
                },
                shell);
        }),
        held, [](gpointer data, GClosure*) { delete static_cast<Tree*>(data); }, GConnectFlags(0));
    for (const auto& part : Tree(*held)) {
        part->willOpen();
    }
    GdkRectangle at{static_cast<int>(location.x), static_cast<int>(location.y), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), gtk_widget_get_window(widget), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
}

GtkWidget* LinuxMenus::build(const std::shared_ptr<Menu>& menu, LinuxApplication& application) {
    return buildMenu(menu, application);
}

bool LinuxMenus::performKeyEquivalent(Menu& menu, const KeyEvent& event, LinuxApplication& application) {
    for (const auto& item : menu.items()) {
        if (item->submenu() && performKeyEquivalent(*item->submenu(), event, application)) {
            return true;
        }
        if (!item->submenu() && item->isEnabled() && matches(*item, event)) {
            // A copy, not the reference into the menu's items: performing may change them.
            auto held = item; // NOLINT(performance-unnecessary-copy-initialization)
            return held->perform(application);
        }
    }
    return false;
}

} // namespace zenmirl::platform::linux_
