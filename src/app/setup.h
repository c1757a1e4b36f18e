// The one-time setup step: tray, activator, the eight shared objects in their order, the
// database, the first image sweep and the hourly one. Runs once on the UI thread before any
// command. Its subsystem steps are functions so that each failure path can be exercised; every
// step is given.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "app/shared_state.h"
#include "host/host.h"
#include "store/database.h"
#include "util/result.h"

namespace tovra::app {

struct SetupSteps {
  // Makes the tray menu's two items and the menu; a failure is the setup step's error.
  std::function<Result<void>(host::Host&, SharedState&)> create_tray_menu;
  // Decodes the tray image; a failure is fatal ("Failed to load tray icon").
  std::function<Result<void>(host::Host&)> load_tray_image;
  // Builds the tray icon with its image, menu and handlers; a failure is the setup step's error.
  std::function<Result<void>(host::Host&, SharedState&)> create_tray;
  // Makes the activator's flag, starts the polling thread, registers the flag; a failure is
  // fatal ("failed to spawn thread").
  std::function<Result<void>(host::Host&, SharedState&)> start_activator;
  // Registers HttpClient, GenerationState, ConversationHistory, SystemPrompt, ModelConfig and
  // BackendConfig, in that order. Cannot fail.
  std::function<void(SharedState&)> register_engine_objects;
  // Opens the store in the application-data directory and registers the Database; a failure is
  // fatal ("failed to initialise SQLite database").
  std::function<Result<void>(SharedState&, const std::filesystem::path&)> open_database;
  // One orphaned-image pass, waited for; then the hourly task, left to run on alone.
  std::function<void(host::Host&, SharedState&)> sweep_orphaned_images;
  std::function<void(host::Host&, SharedState&)> start_orphaned_image_cleanup;
};

// The store, opened on a thread of its own from construction on, so that the window is made
// meanwhile; the setup step takes it in its place, and fails as the open did.
class DatabaseOpening {
 public:
  explicit DatabaseOpening(const std::filesystem::path& app_data_dir);
  // Waits for the open; once only.
  Result<std::shared_ptr<store::Database>> take();

 private:
  std::future<Result<std::shared_ptr<store::Database>>> opened_;
};

// The steps of the real program, with the store from `database`.
SetupSteps production_setup_steps(std::shared_ptr<DatabaseOpening> database);
// As production, with no tray and without polling the keys (the activator's flag is still
// registered, not started): for the headless host.
SetupSteps headless_setup_steps();

// Runs the steps in order. Fatal failures end the process (exit 101) from inside; the error
// returned is one the caller reports as "Failed to setup app".
Result<void> setup_hook(host::Host& app, SharedState& state, const SetupSteps& steps);

// setup_hook, with a returned error made fatal: "Failed to setup app: " and the error.
void setup_or_exit(host::Host& app, SharedState& state, const SetupSteps& steps);

}  // namespace tovra::app
