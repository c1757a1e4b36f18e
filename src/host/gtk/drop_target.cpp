/*
 * Collects what a drag carries and hands it to readers, who may ask before all of it has come.
 * Data arriving at the view reveals a new drag; begin then drops the old content and requests an
 * image through an invisible widget. read queues its callback, and answer_waiting serves the whole
 * queue at once, when the image arrives, or when the timeout expires. image_asked_ says whether an
 * image is outstanding, and give_up_ is nonzero while the timer runs.
 */
#include "host/gtk/drop_target.h"

#include <optional>
#include <string>
#include <utility>

namespace tovra::host::gtk {
namespace {

// A drag source that has not sent its image by then is not waited for.
constexpr guint image_patience_ms = 2000;

std::string bytes_of(GtkSelectionData* data) {
  gint length = 0;
  const guchar* bytes = data ? gtk_selection_data_get_data_with_length(data, &length) : nullptr;
  if (!bytes || length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

std::string target_of(GtkSelectionData* data) {
  GdkAtom target = data ? gtk_selection_data_get_target(data) : GDK_NONE;
  GCharPtr name(target != GDK_NONE ? gdk_atom_name(target) : nullptr);
  return name ? name.get() : "";
}

std::vector<std::string> offered_targets(GdkDragContext* context) {
  std::vector<std::string> offered;
  for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next) {
    GCharPtr name(gdk_atom_name(GDK_POINTER_TO_ATOM(item->data)));
    if (name) offered.emplace_back(name.get());
  }
  return offered;
}

void on_view_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                           guint, guint time, gpointer self) {
  static_cast<DropTarget*>(self)->on_view_data(context, data, time);
}

void on_receiver_data_received(GtkWidget*, GdkDragContext* context, gint, gint,
                               GtkSelectionData* data, guint, guint, gpointer self) {
  static_cast<DropTarget*>(self)->on_image_data(context, data);
}

GtkWidget* make_receiver() {
  GtkWidget* receiver = gtk_invisible_new();
  // The zero flags turn off GTK's default drop handling; this widget only receives data requested
  // for it.
  gtk_drag_dest_set(receiver, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  for (const std::string& target : direct_image_targets())
    gtk_target_list_add(targets, gdk_atom_intern(target.c_str(), FALSE), 0, 0);
  gtk_drag_dest_set_target_list(receiver, targets);
  // The receiver keeps its own reference to the list, so this drops only the local one.
  gtk_target_list_unref(targets);
  return receiver;
}

}  // namespace

DropTarget::DropTarget(GtkWidget* view) : view_(view), receiver_(make_receiver()) {
  // After the view's own handler, which asks the drag for its data as soon as it enters.
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_view_data_received), this);
  g_signal_connect(receiver_, "drag-data-received", G_CALLBACK(on_receiver_data_received), this);
}

DropTarget::~DropTarget() {
  // The view lives on after this object, so a handler left connected would be called with a
  // dangling pointer. The same holds for the timer below.
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(receiver_);
  if (give_up_) g_source_remove(give_up_);
}

void DropTarget::begin(GdkDragContext* context, guint time) {
  // Holding a reference keeps the context's address from being reused, so comparing pointers
  // reliably tells one drag from the next.
  drag_ = retain(context);
  content_ = {};
  image_asked_ = false;
  std::optional<std::string> image = preferred_image_target(offered_targets(context));
  if (!image) return;
  // Set before the request, because on_image_data ignores whatever arrives while this is false.
  image_asked_ = true;
  gtk_drag_get_data(receiver_, context, gdk_atom_intern(image->c_str(), FALSE), time);
}

void DropTarget::on_view_data(GdkDragContext* context, GtkSelectionData* data, guint time) {
  // The first data of a drag opens it; further data with the same context adds to what is held.
  if (context != drag_.get()) begin(context, time);
  if (target_of(data) == "text/uri-list") content_.files = files_of_uri_list(bytes_of(data));
}

void DropTarget::on_image_data(GdkDragContext* context, GtkSelectionData* data) {
  // Drops an image that belongs to an earlier drag or comes after the timeout gave up on it.
  if (context != drag_.get() || !image_asked_) return;
  image_asked_ = false;
  std::string bytes = bytes_of(data);
  if (!bytes.empty()) content_.image = ClipboardImage{target_of(data), std::move(bytes)};
  // An empty reply also ends the wait, as no other image was asked for.
  answer_waiting();
}

void DropTarget::read(std::function<void(ClipboardContent)> done) {
  waiting_.push_back(std::move(done));
  if (!image_asked_) return answer_waiting();
  // One timer serves all waiting reads, so a second read does not extend the first one's deadline.
  if (give_up_) return;
  give_up_ = g_timeout_add(
      image_patience_ms,
      [](gpointer self) -> gboolean {
        auto* target = static_cast<DropTarget*>(self);
        // Cleared first, or answer_waiting would remove the source that the return value below
        // already removes.
        target->give_up_ = 0;
        target->image_asked_ = false;
        target->answer_waiting();
        return G_SOURCE_REMOVE;
      },
      this);
}

void DropTarget::answer_waiting() {
  // With no reader yet, the content stays held for the read that follows the drop.
  if (waiting_.empty()) return;
  if (give_up_) {
    g_source_remove(give_up_);
    give_up_ = 0;
  }
  // Dropped files are what the user dragged; an image of the drag stands in only without them.
  ClipboardContent content = std::exchange(content_, {});
  if (!content.files.empty()) content.image.reset();
  // The queue is emptied before the callbacks run, so one that calls read again adds to a new list
  // and not to the one being walked.
  auto waiting = std::exchange(waiting_, {});
  for (auto& done : waiting) done(content);
}

}  // namespace tovra::host::gtk
