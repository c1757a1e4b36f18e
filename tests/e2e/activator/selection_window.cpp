// A test window holding text: argv[1] in a focused GtkEntry, all of it selected (the selection is
// the X PRIMARY selection, as in every GTK application). With "--unselected" nothing of it is
// selected; with "--no-primary" it is a text view whose selection is not exported as PRIMARY
// (as in applications that never set it), so only its copy shortcut reaches it.
// Prints "ready" once the text has the keyboard focus; quits when its standard input ends, so
// the test that started it controls its lifetime.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

enum class Mode { selected, unselected, no_primary };

struct Window {
  Mode mode = Mode::selected;
  bool reported = false;
};

void select(GtkWidget* widget, Mode mode) {
  if (GTK_IS_TEXT_VIEW(widget)) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
  } else if (mode == Mode::unselected) {
    gtk_editable_select_region(GTK_EDITABLE(widget), -1, -1);
  } else {
    gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
  }
}

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  select(widget, window->mode);
  if (!window->reported) {
    window->reported = true;
    std::puts("ready");
    std::fflush(stdout);
  }
  return FALSE;
}

void on_realize(GtkWidget* view, gpointer) {
  gtk_text_buffer_remove_selection_clipboard(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                                             gtk_widget_get_clipboard(view, GDK_SELECTION_PRIMARY));
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

GtkWidget* make_text(const char* text, Mode mode) {
  if (mode != Mode::no_primary) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    return entry;
  }
  GtkWidget* view = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
  g_signal_connect_after(view, "realize", G_CALLBACK(on_realize), nullptr);
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  Window state;
  if (argc > 2 && std::strcmp(argv[2], "--unselected") == 0) state.mode = Mode::unselected;
  if (argc > 2 && std::strcmp(argv[2], "--no-primary") == 0) state.mode = Mode::no_primary;
  // Focusing an entry would select its text, and so take PRIMARY from whoever holds it.
  if (state.mode == Mode::unselected)
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "tovra selection window");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 80);
  GtkWidget* text = make_text(argv[1], state.mode);
  gtk_container_add(GTK_CONTAINER(window), text);
  g_signal_connect_after(text, "focus-in-event", G_CALLBACK(on_focus_in), &state);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin,
                 nullptr);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(text);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
