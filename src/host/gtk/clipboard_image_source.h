// GtkClipboardImageSource: the system clipboard's image or file list through GTK's clipboard
// (on X11 the CLIPBOARD selection), read asynchronously on the UI thread: an image in a format
// the page takes as it is, else a copied file list, else any other image format GTK can decode,
// which is handed on as PNG. UI thread only.
#pragma once

#include "host/clipboard_images.h"

namespace tovra::host::gtk {

class GtkClipboardImageSource final : public ClipboardImageSource {
 public:
  void read(std::function<void(ClipboardContent)> done) override;
};

}  // namespace tovra::host::gtk
