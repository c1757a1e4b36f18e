// Decoding a PNG carried in the executable into a GdkPixbuf (RGBA), for the tray and window
// icons. UI thread, like every GDK call.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include "host/gtk/gobject_ptr.h"
#include "util/result.h"

namespace tovra::host::gtk {

// The image, or the decoder's text.
Result<GObjectPtr<GdkPixbuf>> decode_png_pixbuf(std::string_view png);

}  // namespace tovra::host::gtk
