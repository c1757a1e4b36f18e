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

}  // namespace

void run(int argc, char** argv) {
  apply_env_file();
  const ApplicationContext context =
      build_configuration_or_exit([] { return build_generated_context(embedded_page_assets()); });

  std::vector<std::string> arguments(argv, argv + argc);  // for a restart, as given
  choose_renderer();
  if (!gtk_init_check(&argc, &argv))
    app::fatal("error while building the application", "cannot open the X display");

  GtkHost host(context, std::move(arguments));
  app::SharedState state;
  app::Dispatcher dispatcher(app::make_command_table(), host, state);
  host.set_command_router(
      [&dispatcher](const std::string& name, Json args, std::function<void(Result<Json>)> reply) {
        return dispatcher.dispatch(name, std::move(args), std::move(reply));
      });
  host.set_close_requested_handler([&host] { overlay::on_main_window_close_requested(host); });

  int status = host.run([&host, &state] {
    if (auto created = host.create_main_window(); !created)
      app::fatal("error while building the application", created.error());
    // One turn of the loop first lets WebKit start its processes, so the page loads while the
    // setup step runs; the page's calls wait for the step.
    host.post_to_ui([&host, &state] {
      app::setup_or_exit(host, state, app::production_setup_steps());
      host.accept_calls();
    });
  });
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tovra::host::gtk
