#include "platform/linux/gtk/LinuxDialogs.hpp"

#include "platform/linux/gtk/LinuxPanel.hpp"
#include "platform/linux/gtk/LinuxPanelFocus.hpp"

#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

GtkWindow* windowOf(const std::shared_ptr<Panel>& parent) {
    auto* panel = dynamic_cast<LinuxPanel*>(parent.get());
    return panel ? panel->window() : nullptr;
}

// The panel on screen, for an alert that names no parent: the largest visible dock window of ours
// (the trigger marker is a dock too, a thin one). Null when none shows.
GtkWindow* visiblePanel() {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    int largest = 0;
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(window)) ||
            gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_DOCK)
            continue;
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        if (width * height > largest) {
            largest = width * height;
            found = window;
        }
    }
    g_list_free(windows);
    return found;
}

struct AlertCompletion {
    std::function<void(std::optional<std::size_t>)> completion;
    std::size_t buttons;
};

struct FolderCompletion {
    std::function<void(std::optional<std::filesystem::path>)> completion;
};

void alertAnswered(GtkDialog* dialog, int response, gpointer data) {
    std::unique_ptr<AlertCompletion> pending(static_cast<AlertCompletion*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    std::optional<std::size_t> button;
    if (response >= 0 && static_cast<std::size_t>(response) < pending->buttons) {
        button = static_cast<std::size_t>(response);
    }
    if (pending->completion) {
        pending->completion(button);
    }
}

void folderAnswered(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<FolderCompletion> pending(static_cast<FolderCompletion*>(data));
    std::optional<std::filesystem::path> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            folder = path;
            g_free(path);
        }
    }
    g_object_unref(dialog);
    if (pending->completion) {
        pending->completion(folder);
    }
}

} // namespace

void LinuxDialogs::runAlert(const AlertConfiguration& alert, std::shared_ptr<Panel> parent,
                            std::function<void(std::optional<std::size_t> button)> completion) {
    // Every alert belongs to the panel when one shows: transient for it (so window managers keep it
    // above and centre it there), and modal, so that no key reaches the page while it is up.
    GtkWindow* owner = windowOf(parent);
    if (!owner || !gtk_widget_get_visible(GTK_WIDGET(owner)))
        owner = visiblePanel();
    GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
                                               "%s", alert.message.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    if (!alert.informativeText.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 alert.informativeText.c_str());
    }
    std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    // GTK lays buttons out from the left; the first (default) one belongs at the right end.
    for (std::size_t i = titles.size(); i-- > 0;) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), titles[i].c_str(), static_cast<int>(i));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    auto* pending = new AlertCompletion{std::move(completion), titles.size()};
    g_signal_connect(dialog, "response", G_CALLBACK(alertAnswered), pending);
    // With the time of the user's last input, so that focus-stealing prevention (mutter) lets it have
    // the focus the user is waiting to answer with.
    showWithFocus(GTK_WINDOW(dialog));
}

void LinuxDialogs::chooseFolder(const FolderChooserConfiguration& chooser, std::shared_ptr<Panel> parent,
                                std::function<void(std::optional<std::filesystem::path> folder)> completion) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        chooser.message.c_str(), windowOf(parent), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        chooser.prompt.empty() ? nullptr : chooser.prompt.c_str(), nullptr);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), chooser.canCreateDirectories);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(folderAnswered),
                     new FolderCompletion{std::move(completion)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace zenmirl::platform::linux_
