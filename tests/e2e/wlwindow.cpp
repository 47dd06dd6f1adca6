// A plain window for the Wayland end-to-end tests, filling the output below the panel: it prints
// "mapped" once shown, "press" for each button press and "key NAME" for each key that reaches it.
#include <cstdio>
#include <gtk/gtk.h>

namespace {

gboolean draw(GtkWidget*, cairo_t* cairo, gpointer) {
    cairo_set_source_rgb(cairo, 0.12, 0.16, 0.22);
    cairo_paint(cairo);
    return TRUE;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "below");
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(window, "draw", G_CALLBACK(&draw), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         say("mapped");
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         say("press");
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer) -> gboolean {
                         std::printf("key %s\n", gdk_keyval_name(key->keyval));
                         std::fflush(stdout);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
