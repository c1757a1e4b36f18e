// Prepares GTK and WebKitGTK for this desktop and opens the X display: the window and the tray
// are X11 ones (a Wayland desktop through its X server), and without a GPU render node the page
// is painted in shared memory (the software GL's shaders kept in the user's cache). Call once, on
// the process's first thread, before any GtkHost.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace tovra::host::gtk {

// May take GTK's own options out of argv. Fails with the reason the display cannot be used.
Result<void> init_toolkit(int& argc, char**& argv);

// The application's folder in the user's cache (the web view's cache, the shaders).
std::filesystem::path app_cache_dir();

}  // namespace tovra::host::gtk
