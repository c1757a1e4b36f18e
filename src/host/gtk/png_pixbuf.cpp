/*
 * Feeds the whole byte range to a gdk-pixbuf loader fixed to the PNG format, closes it, and takes
 * the finished image out. A failure at any step becomes an error result.
 */
#include "host/gtk/png_pixbuf.h"

namespace tovra::host::gtk {

Result<GObjectPtr<GdkPixbuf>> decode_png_pixbuf(std::string_view png) {
  auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return error("png decoder unavailable");
  GError* failure = nullptr;
  bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                         png.size(), &failure);
  // Closing marks the end of the data, so a truncated image can fail here although the write
  // succeeded.
  if (written) written = gdk_pixbuf_loader_close(loader.get(), &failure);
  if (!written) {
    GErrorPtr owned(failure);
    if (!owned) return error("invalid PNG image");
    // Closing a loader that failed is still required; its second error is the same one.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return error(owned->message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return error("invalid PNG image");
  // The loader owns the pixbuf it returns; the extra reference keeps the image alive once the
  // loader is released.
  return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

}  // namespace tovra::host::gtk
