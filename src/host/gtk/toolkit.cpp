#include "host/gtk/toolkit.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/identity.h"

namespace tovra::host::gtk {

namespace {

// Where there is no GPU render node (a virtual X server, some remote desktops), WebKit's
// renderer paints nothing when its layers are painted through the software GL inside the web
// process's sandbox, so they are painted on the CPU. The renderer itself stays: its
// non-composited fallback blends every update over the last frame, so whatever is translucent
// or transparent on the page (the overlay's surface, the window's margin) keeps old pixels.
// The software GL still composites the layers, and compiles a shader the first time each kind
// of layer is drawn while the page waits for the frame (100 to 500 ms each): its shader cache
// keeps them for the next start (the web context lets the sandbox write there).
void choose_renderer() {
  std::error_code failure;
  bool render_node = false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", failure))
    if (entry.path().filename().string().starts_with("renderD")) render_node = true;
  if (render_node) return;
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  if (g_getenv("MESA_SHADER_CACHE_DIR")) return;
  const std::filesystem::path shaders = app_cache_dir() / "shaders";
  // Made here: the GL makes no parent folders and says so on standard error, before any other
  // line the program may have to write there.
  std::filesystem::create_directories(shaders, failure);
  if (!failure) g_setenv("MESA_SHADER_CACHE_DIR", shaders.c_str(), TRUE);
}

// The window and the tray are X11 ones (placing the window, the XEmbed tray, the key state);
// on a Wayland desktop they go through its X server.
void choose_x11() {
  gdk_set_allowed_backends("x11");
}

std::string no_display_text() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display)
    return "no X display: DISPLAY is not set (on a Wayland desktop the program needs its X "
           "server, Xwayland)";
  return std::string("cannot open the X display \"") + display + "\"";
}

}  // namespace

Result<void> init_toolkit(int& argc, char**& argv) {
  choose_renderer();
  choose_x11();
  if (!gtk_init_check(&argc, &argv)) return error(no_display_text());
  return success();
}

std::filesystem::path app_cache_dir() {
  return std::filesystem::path(g_get_user_cache_dir()) / std::string(app_identifier);
}

}  // namespace tovra::host::gtk
