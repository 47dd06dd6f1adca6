#include "platform/linux/LinuxDialogs.hpp"

#include "platform/linux/LinuxPanel.hpp"

#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

GtkWindow* windowOf(const std::shared_ptr<Panel>& parent) {
    auto* panel = dynamic_cast<LinuxPanel*>(parent.get());
    return panel ? panel->window() : nullptr;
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
    GtkWindow* owner = windowOf(parent);
    GtkWidget* dialog =
        gtk_message_dialog_new(owner, owner ? GTK_DIALOG_MODAL : GtkDialogFlags(0), GTK_MESSAGE_WARNING,
                               GTK_BUTTONS_NONE, "%s", alert.message.c_str());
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
    gtk_widget_show(dialog);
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
