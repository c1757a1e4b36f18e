#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/setup.h"
#include "app/shared_state.h"
#include "host/gtk/configuration_thread.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/page_assets.h"
#include "host/gtk/toolkit.h"
#include "overlay/overlay.h"
#include "util/dotenv.h"
#include "util/fatal.h"

namespace tovra::app {

namespace {

void apply_env_file() {
  std::error_code failure;
  std::filesystem::path cwd = std::filesystem::current_path(failure);
  if (!failure) apply_dotenv(cwd);
}

}  // namespace

void run(int argc, char** argv) {
  apply_env_file();
  const host::ApplicationContext context = host::gtk::build_configuration_or_exit(
      [] { return host::build_generated_context(host::gtk::embedded_page_assets()); });

  std::vector<std::string> arguments(argv, argv + argc);  // for a restart, as given
  if (auto toolkit = host::gtk::init_toolkit(argc, argv); !toolkit)
    fatal("error while building the application", toolkit.error());

  host::gtk::GtkHost host(context, std::move(arguments));
  SharedState state;
  Dispatcher dispatcher(make_command_table(), host, state);
  host.set_command_router(
      [&dispatcher](const std::string& name, Json args, std::function<void(Result<Json>)> reply) {
        return dispatcher.dispatch(name, std::move(args), std::move(reply));
      });
  host.set_close_requested_handler([&host] { overlay::on_main_window_close_requested(host); });

  int status = host.run([&host, &state] {
    // The web view keeps its data in the application-data directory, so it is resolved first.
    auto dir = host.app_data_dir();
    if (!dir) fatal("failed to resolve app data directory", dir.error());
    // The store opens while the window and its web context are made.
    auto database = std::make_shared<DatabaseOpening>(*dir);
    if (auto created = host.create_main_window(); !created)
      fatal("error while building the application", created.error());
    // The page loads once the setup step has succeeded: every fatal stop of the step comes
    // before the web process and its sandbox start, and nothing of theirs is left running.
    setup_or_exit(host, state, production_setup_steps(database));
    host.load_main_page();
    host.accept_calls();
  });
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tovra::app
