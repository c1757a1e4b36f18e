/*
 * Builds the table of setup steps, with or without a tray, and runs it in a fixed order: tray and
 * activator, engine objects, store, image sweeps. The steps pass objects on through SharedState,
 * so the sweeps find the store that an earlier step registered. In production the store is already
 * opening on its own thread, and its step only collects the result.
 */
#include "app/setup.h"

#include <memory>

#include "activator/activator.h"
#include "app/tray.h"
#include "engine/conversation_history.h"
#include "engine/generation_state.h"
#include "engine/http_client.h"
#include "engine/settings.h"
#include "host/tray_icon.h"
#include "images/orphan_sweep.h"
#include "store/database.h"
#include "util/fatal.h"

namespace tovra::app {

namespace {

// `put` keeps the first object of a type, so a second run on the same state would leave the
// earlier objects in place and drop the new ones.
void register_engine_objects(SharedState& state) {
  state.put(std::make_shared<engine::HttpClient>());
  state.put(std::make_shared<engine::GenerationState>());
  state.put(std::make_shared<engine::ConversationHistory>());
  state.put(std::make_shared<engine::SystemPrompt>(engine::load_system_prompt()));
  state.put(std::make_shared<engine::ModelConfig>(engine::load_model_config()));
  state.put(std::make_shared<engine::BackendConfig>(engine::load_backend_config()));
}

// Takes the whole Result so that a store opened here and one opened on another thread register
// alike. After a failed open nothing is registered.
Result<void> keep_database(SharedState& state, Result<std::shared_ptr<store::Database>> db) {
  if (!db) return std::move(db).take_error();
  state.put(std::move(db).value());
  return success();
}

Result<std::shared_ptr<store::Database>> open_shared_database(const std::filesystem::path& dir) {
  auto db = store::open_database(dir);
  if (!db) return std::move(db).take_error();
  return std::shared_ptr<store::Database>(std::move(db).value());
}

SetupSteps common_steps() {
  SetupSteps steps;
  steps.register_engine_objects = register_engine_objects;
  steps.open_database = [](SharedState& state, const std::filesystem::path& dir) {
    return keep_database(state, open_shared_database(dir));
  };
  steps.sweep_orphaned_images = [](host::Host& app, SharedState& state) {
    if (auto* db = state.find<store::Database>()) images::sweep_orphaned_images(app, *db);
  };
  steps.start_orphaned_image_cleanup = [](host::Host& app, SharedState& state) {
    if (auto* db = state.find<store::Database>())
      images::start_orphaned_image_cleanup_task(app, *db);
  };
  return steps;
}

}  // namespace

// std::async copies the path, so the caller's may go away while the open runs. The future's
// destructor waits for the open, so dropping this object untaken blocks until it ends.
DatabaseOpening::DatabaseOpening(const std::filesystem::path& app_data_dir)
    : opened_(std::async(std::launch::async, open_shared_database, app_data_dir)) {}

// `get` empties the future, which is why a second call is not allowed; it also rethrows whatever
// the open threw.
Result<std::shared_ptr<store::Database>> DatabaseOpening::take() {
  return opened_.get();
}

SetupSteps production_setup_steps(std::shared_ptr<DatabaseOpening> database) {
  SetupSteps steps = common_steps();
  // Replaces the common step and ignores its path, since the directory was fixed when `database`
  // was built. The lambda holds a shared_ptr because std::function needs a copyable callable and a
  // future can only be moved.
  steps.open_database = [database](SharedState& state, const std::filesystem::path&) {
    return keep_database(state, database->take());
  };
  steps.create_tray_menu = [](host::Host& app, SharedState& state) {
    return app.create_tray_menu(make_tray_menu(app, state));
  };
  steps.load_tray_image = [](host::Host& app) {
    return app.load_tray_image(host::tray_icon_png());
  };
  steps.create_tray = [](host::Host& app, SharedState&) {
    return app.create_tray(make_tray_spec(app));
  };
  steps.start_activator = [](host::Host& app, SharedState& state) -> Result<void> {
    auto flag = activator::new_activator_flag();
    TOVRA_TRY(activator::start_activator(flag, app));
    // Reached only once the activator has started, so a failed start leaves no flag registered.
    state.put(std::move(flag));
    return success();
  };
  return steps;
}

SetupSteps headless_setup_steps() {
  SetupSteps steps = common_steps();
  steps.create_tray_menu = [](host::Host&, SharedState&) { return success(); };
  steps.load_tray_image = [](host::Host&) { return success(); };
  steps.create_tray = [](host::Host&, SharedState&) { return success(); };
  steps.start_activator = [](host::Host&, SharedState& state) -> Result<void> {
    state.put(activator::new_activator_flag());
    return success();
  };
  return steps;
}

Result<void> setup_hook(host::Host& app, SharedState& state, const SetupSteps& steps) {
  TOVRA_TRY(steps.create_tray_menu(app, state));
  if (auto loaded = steps.load_tray_image(app); !loaded)
    fatal("Failed to load tray icon", loaded.error());
  TOVRA_TRY(steps.create_tray(app, state));
  if (auto started = steps.start_activator(app, state); !started)
    fatal("failed to spawn thread", started.error());
  steps.register_engine_objects(state);

  auto dir = app.app_data_dir();
  if (!dir) fatal("failed to resolve app data directory", dir.error());
  // With the steps built above, the store is the eighth object: the activator's flag, six engine
  // objects, then this. It must precede the sweeps, which do nothing when no Database is found.
  if (auto opened = steps.open_database(state, *dir); !opened)
    fatal("failed to initialise SQLite database", opened.error());
  steps.sweep_orphaned_images(app, state);
  steps.start_orphaned_image_cleanup(app, state);
  return success();
}

void setup_or_exit(host::Host& app, SharedState& state, const SetupSteps& steps) {
  if (auto done = setup_hook(app, state, steps); !done) fatal("Failed to setup app", done.error());
}

}  // namespace tovra::app
