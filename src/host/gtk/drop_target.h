// DropTarget: what a drag from another application brings to the web view, for a page whose drop
// event carries none of it (WebKitGTK hands the page the text of a dragged file list but no
// files). The web view itself stays the drop site, so the page still sees the drag and its drop:
// this watches the data the view asks the drag for (the text/uri-list of a file manager's or a
// browser's drag) and, when the drag offers an image itself, asks for that too, for a hidden
// receiver of its own. The page asks with `plugin:drop|read_images` after its drop and gets the
// drag's content, once. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "host/clipboard_images.h"
#include "host/gtk/gobject_ptr.h"

namespace tovra::host::gtk {

class DropTarget final : public ClipboardImageSource {
 public:
  // Watches drags over `view`, which must outlive this.
  explicit DropTarget(GtkWidget* view);
  ~DropTarget() override;
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  // The last drag's file list or, when it had none, its image; `done` runs once, when an image
  // asked for has come or stopped being waited for. Later reads get nothing until a new drag.
  void read(std::function<void(ClipboardContent)> done) override;

  // Called by the GTK signal handlers.
  void on_view_data(GdkDragContext* context, GtkSelectionData* data, guint time);
  void on_image_data(GdkDragContext* context, GtkSelectionData* data);

 private:
  void begin(GdkDragContext* context, guint time);
  void answer_waiting();

  GtkWidget* view_;
  // Receives the images asked for: not the view, which counts the answers to its own requests,
  // and a drop site of its own (GTK hands a drag's data only to one), never shown.
  GtkWidget* receiver_;
  GObjectPtr<GdkDragContext> drag_;  // the drag whose data is held
  ClipboardContent content_;
  bool image_asked_ = false;  // an image was asked for and has not come
  std::vector<std::function<void(ClipboardContent)>> waiting_;
  guint give_up_ = 0;  // the timeout that stops waiting for the image
};

}  // namespace tovra::host::gtk
