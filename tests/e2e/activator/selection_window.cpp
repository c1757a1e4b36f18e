// A test window holding selected text: a GtkEntry with argv[1], all of it selected and focused.
// Prints "ready" once the entry has the keyboard focus; quits when its standard input ends, so
// the test that started it controls its lifetime.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

namespace {

gboolean on_focus_in(GtkWidget* entry, GdkEvent*, gpointer) {
  static bool reported = false;
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  if (!reported) {
    reported = true;
    std::puts("ready");
    std::fflush(stdout);
  }
  return FALSE;
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "tovra selection window");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 80);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), argv[1]);
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin,
                 nullptr);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(entry);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
