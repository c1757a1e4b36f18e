#include "host/gtk/application.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/fatal.h"
#include "app/setup.h"
#include "app/shared_state.h"
#include "host/gtk/configuration_thread.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/page_assets.h"
#include "overlay/overlay.h"
#include "util/dotenv.h"

namespace tovra::host::gtk {

namespace {

void apply_env_file() {
  std::error_code failure;
  std::filesystem::path cwd = std::filesystem::current_path(failure);
  if (!failure) apply_dotenv(cwd);
}

// WebKit's DMA-BUF renderer paints nothing where there is no GPU render node (a virtual X
// server, some remote desktops); the shared-memory path works everywhere.
void choose_renderer() {
  std::error_code failure;
  bool render_node = false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", failure))
    if (entry.path().filename().string().starts_with("renderD")) render_node = true;
  if (!render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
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

void run(int argc, char** argv) {
  apply_env_file();
  const ApplicationContext context =
      build_configuration_or_exit([] { return build_generated_context(embedded_page_assets()); });

  std::vector<std::string> arguments(argv, argv + argc);  // for a restart, as given
  choose_renderer();
  choose_x11();
  if (!gtk_init_check(&argc, &argv))
    app::fatal("error while building the application", no_display_text());

  GtkHost host(context, std::move(arguments));
  app::SharedState state;
  app::Dispatcher dispatcher(app::make_command_table(), host, state);
  host.set_command_router(
      [&dispatcher](const std::string& name, Json args, std::function<void(Result<Json>)> reply) {
        return dispatcher.dispatch(name, std::move(args), std::move(reply));
      });
  host.set_close_requested_handler([&host] { overlay::on_main_window_close_requested(host); });

  int status = host.run([&host, &state] {
    // The web view keeps its data in the application-data directory, so it is resolved first.
    if (auto dir = host.app_data_dir(); !dir)
      app::fatal("failed to resolve app data directory", dir.error());
    if (auto created = host.create_main_window(); !created)
      app::fatal("error while building the application", created.error());
    // The page loads once the setup step has succeeded: every fatal stop of the step comes
    // before the web process and its sandbox start, and nothing of theirs is left running.
    app::setup_or_exit(host, state, app::production_setup_steps());
    host.load_main_page();
    host.accept_calls();
  });
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tovra::host::gtk
