/*
 * Answers a clipboard read through a chain of GTK callbacks: read asks which targets are offered,
 * on_targets picks one and requests it, and a receiver turns the reply into a ClipboardContent.
 * The caller's callback travels along in a heap-allocated Read, passed as the user-data pointer.
 * Each callback takes ownership of it on entry and either releases it into the next request or
 * finishes it. When nothing usable is found, the caller still gets an answer, with empty content.
 */
#include "host/gtk/clipboard_image_source.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/gtk/gobject_ptr.h"

namespace tovra::host::gtk {

namespace {

// One read in flight; owned by whichever GTK callback runs next.
struct Read {
  std::function<void(ClipboardContent)> done;

  void finish(ClipboardContent content = {}) { done(std::move(content)); }
};

using ReadPtr = std::unique_ptr<Read>;

GtkClipboard* clipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// Copies the bytes, since the selection data belongs to GTK. A failed transfer has a negative
// length and gives an empty string, just like an empty one.
std::string selection_bytes(GtkSelectionData* data) {
  gint length = 0;
  const guchar* bytes = data ? gtk_selection_data_get_data_with_length(data, &length) : nullptr;
  if (!bytes || length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

void on_image_bytes(GtkClipboard*, GtkSelectionData* data, gpointer pointer) {
  ReadPtr read(static_cast<Read*>(pointer));
  GdkAtom target = data ? gtk_selection_data_get_target(data) : GDK_NONE;
  GCharPtr name(target != GDK_NONE ? gdk_atom_name(target) : nullptr);
  ClipboardContent content;
  std::string bytes = selection_bytes(data);
  // An empty reply leaves the image unset instead of passing on an image of zero bytes.
  if (!bytes.empty()) content.image = ClipboardImage{name ? name.get() : "", std::move(bytes)};
  read->finish(std::move(content));
}

void on_file_list(GtkClipboard*, GtkSelectionData* data, gpointer pointer) {
  ReadPtr read(static_cast<Read*>(pointer));
  ClipboardContent content;
  content.files = files_of_uri_list(selection_bytes(data));
  read->finish(std::move(content));
}

void on_decoded_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer pointer) {
  ReadPtr read(static_cast<Read*>(pointer));
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* failure = nullptr;
  // A null pixbuf skips the save and leaves failure null, which GErrorPtr accepts.
  if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &failure, nullptr)) {
    GErrorPtr owned(failure);
    read->finish();
    return;
  }
  GCharPtr encoded(buffer);
  ClipboardContent content;
  // The size is passed along because PNG data contains zero bytes, at which a plain C string would
  // end.
  content.image = ClipboardImage{"image/png", std::string(encoded.get(), size)};
  read->finish(std::move(content));
}

void on_targets(GtkClipboard* board, GdkAtom* atoms, gint count, gpointer pointer) {
  ReadPtr read(static_cast<Read*>(pointer));
  std::vector<std::string> offered;
  for (gint i = 0; atoms && i < count; ++i) {
    GCharPtr name(gdk_atom_name(atoms[i]));
    if (name) offered.emplace_back(name.get());
  }
  auto offers = [&](const char* target) {
    return std::find(offered.begin(), offered.end(), target) != offered.end();
  };
  if (std::optional<std::string> target = preferred_image_target(offered)) {
    gtk_clipboard_request_contents(board, gdk_atom_intern(target->c_str(), FALSE), on_image_bytes,
                                   read.release());
  } else if (offers("text/uri-list") || offers("x-special/gnome-copied-files")) {
    // When both list targets are offered, text/uri-list wins.
    const char* list = offers("text/uri-list") ? "text/uri-list" : "x-special/gnome-copied-files";
    gtk_clipboard_request_contents(board, gdk_atom_intern(list, FALSE), on_file_list,
                                   read.release());
  } else if (std::any_of(offered.begin(), offered.end(),
                         [](const std::string& name) { return name.starts_with("image/"); })) {
    // Reached only without a preferred image target or a file list. GTK does the decoding here, so
    // the receiver gets pixels and not the source's bytes.
    gtk_clipboard_request_image(board, on_decoded_image, read.release());
  } else {
    read->finish();
  }
}

}  // namespace

void GtkClipboardImageSource::read(std::function<void(ClipboardContent)> done) {
  // Read holds no pointer to this source, so a request still pending does not depend on the
  // source's lifetime.
  auto read = std::make_unique<Read>(Read{std::move(done)});
  gtk_clipboard_request_targets(clipboard(), on_targets, read.release());
}

}  // namespace tovra::host::gtk
