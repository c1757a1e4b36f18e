#include "images/vips_image.h"

namespace tovra::images {

Result<void> ensure_vips() {
  // Function-local static: libvips is set up exactly once, even with several first callers.
  static const bool started = [] {
    if (VIPS_INIT("tovra") != 0) return false;
    vips_cache_set_max(0);
    // The program keeps no log: libvips' warnings (damaged files) are not printed.
    g_log_set_handler(
        "VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    return true;
  }();
  if (!started) return error("libvips could not start: " + take_vips_error());
  return success();
}

std::string take_vips_error() {
  char* copy = vips_error_buffer_copy();
  std::string text = copy ? copy : "";
  g_free(copy);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // One line per failed step; keep them all on one line.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
    text.replace(at, 1, "; ");
  if (text.empty()) text = "unknown libvips error";
  return text;
}

}  // namespace tovra::images
