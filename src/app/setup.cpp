#include "app/setup.h"

#include <memory>

#include "app/fatal.h"
#include "app/tray.h"

#if __has_include("activator/activator.h") && TOVRA_HAVE_ACTIVATOR_ACTIVATOR
#include "activator/activator.h"
#define TOVRA_WITH_ACTIVATOR 1
#endif
#if __has_include("engine/http_client.h") && TOVRA_HAVE_ENGINE_HTTP_CLIENT
#include "engine/http_client.h"
#define TOVRA_WITH_HTTP_CLIENT 1
#endif
#if __has_include("engine/generation_state.h") && TOVRA_HAVE_ENGINE_GENERATION_STATE
#include "engine/generation_state.h"
#define TOVRA_WITH_GENERATION_STATE 1
#endif
#if __has_include("engine/conversation_history.h") && TOVRA_HAVE_ENGINE_CONVERSATION_HISTORY
#include "engine/conversation_history.h"
#define TOVRA_WITH_CONVERSATION_HISTORY 1
#endif
#if __has_include("engine/settings.h") && TOVRA_HAVE_ENGINE_SETTINGS
#include "engine/settings.h"
#define TOVRA_WITH_SETTINGS 1
#endif
#if __has_include("store/database.h") && TOVRA_HAVE_STORE_DATABASE
#include "store/database.h"
#define TOVRA_WITH_DATABASE 1
#endif
#if __has_include("images/orphan_sweep.h") && TOVRA_HAVE_IMAGES_ORPHAN_SWEEP && \
                  defined(TOVRA_WITH_DATABASE)
#include "images/orphan_sweep.h"
#define TOVRA_WITH_ORPHAN_SWEEP 1
#endif
#if __has_include("host/tray_icon.h") && TOVRA_HAVE_HOST_TRAY_ICON
#include "host/tray_icon.h"
#define TOVRA_WITH_TRAY_IMAGE 1
#endif

namespace tovra::app {

namespace {

void register_engine_objects([[maybe_unused]] SharedState& state) {
#ifdef TOVRA_WITH_HTTP_CLIENT
  state.put(std::make_shared<engine::HttpClient>());
#endif
#ifdef TOVRA_WITH_GENERATION_STATE
  state.put(std::make_shared<engine::GenerationState>());
#endif
#ifdef TOVRA_WITH_CONVERSATION_HISTORY
  state.put(std::make_shared<engine::ConversationHistory>());
#endif
#ifdef TOVRA_WITH_SETTINGS
  state.put(std::make_shared<engine::SystemPrompt>(engine::load_system_prompt()));
  state.put(std::make_shared<engine::ModelConfig>(engine::load_model_config()));
  state.put(std::make_shared<engine::BackendConfig>(engine::load_backend_config()));
#endif
}

SetupSteps common_steps() {
  SetupSteps steps;
  steps.register_engine_objects = register_engine_objects;
#ifdef TOVRA_WITH_DATABASE
  steps.open_database = [](SharedState& state, const std::filesystem::path& dir) -> Result<void> {
    auto db = store::open_database(dir);
    if (!db) return std::move(db).take_error();
    state.put(std::shared_ptr<store::Database>(std::move(db).value()));
    return success();
  };
#endif
#ifdef TOVRA_WITH_ORPHAN_SWEEP
  steps.sweep_orphaned_images = [](host::Host& app, SharedState& state) {
    if (auto* db = state.find<store::Database>()) images::sweep_orphaned_images(app, *db);
  };
  steps.start_orphaned_image_cleanup = [](host::Host& app, SharedState& state) {
    if (auto* db = state.find<store::Database>())
      images::start_orphaned_image_cleanup_task(app, *db);
  };
#endif
  return steps;
}

}  // namespace

SetupSteps production_setup_steps() {
  SetupSteps steps = common_steps();
#ifdef TOVRA_WITH_TRAY_IMAGE
  steps.load_tray_image = [](host::Host& app) {
    return app.load_tray_image(host::tray_icon_png());
  };
#endif
  steps.create_tray = [](host::Host& app, SharedState& state) {
    return app.create_tray(make_tray_spec(app, state));
  };
#ifdef TOVRA_WITH_ACTIVATOR
  steps.start_activator = [](host::Host& app, SharedState& state) -> Result<void> {
    auto flag = activator::new_activator_flag();
    TOVRA_TRY(activator::start_activator(flag, app));
    state.put(std::move(flag));
    return success();
  };
#endif
  return steps;
}

SetupSteps headless_setup_steps() {
  SetupSteps steps = common_steps();
#ifdef TOVRA_WITH_ACTIVATOR
  steps.start_activator = [](host::Host&, SharedState& state) -> Result<void> {
    state.put(activator::new_activator_flag());
    return success();
  };
#endif
  return steps;
}

Result<void> setup_hook(host::Host& app, SharedState& state, const SetupSteps& steps) {
  if (steps.load_tray_image) {
    if (auto loaded = steps.load_tray_image(app); !loaded)
      fatal("Failed to load tray icon", loaded.error());
  }
  if (steps.create_tray) TOVRA_TRY(steps.create_tray(app, state));
  if (steps.start_activator) {
    if (auto started = steps.start_activator(app, state); !started)
      fatal("failed to spawn thread", started.error());
  }
  if (steps.register_engine_objects) steps.register_engine_objects(state);

  auto dir = app.app_data_dir();
  if (!dir) fatal("failed to resolve app data directory", dir.error());
  if (steps.open_database) {
    if (auto opened = steps.open_database(state, *dir); !opened)
      fatal("failed to initialise SQLite database", opened.error());
  }
  if (steps.sweep_orphaned_images) steps.sweep_orphaned_images(app, state);
  if (steps.start_orphaned_image_cleanup) steps.start_orphaned_image_cleanup(app, state);
  return success();
}

void setup_or_exit(host::Host& app, SharedState& state, const SetupSteps& steps) {
  if (auto done = setup_hook(app, state, steps); !done) fatal("Failed to setup app", done.error());
}

}  // namespace tovra::app
