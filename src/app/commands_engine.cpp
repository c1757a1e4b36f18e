/*
 * Adapts the engine's functions to the command surface: the inputs arrive already read, the engine
 * does the work, and the outcome becomes JSON or the engine's error. The shared objects are
 * borrowed by reference, so they must outlive the call.
 */
#include "app/commands_engine.h"

#include "engine/ask_model.h"
#include "engine/key_store.h"
#include "images/image_store.h"

namespace tovra::app {

// An unresolved data folder does not fail the question; the engine then gets an empty image folder
// path.
Answer ask_ollama(std::string message, std::optional<std::string> quoted_text,
                  std::optional<std::vector<std::string>> image_paths, bool think,
                  std::shared_ptr<host::Channel> on_event, engine::HttpClient& client,
                  engine::GenerationState& generation, engine::ConversationHistory& history,
                  const engine::SystemPrompt& system_prompt, const engine::ModelConfig& models,
                  engine::BackendConfig& backend, host::Host& app) {
  auto app_data_dir = app.app_data_dir();
  engine::EngineState state{
      client,
      generation,
      history,
      system_prompt,
      models,
      backend,
      app_data_dir ? images::images_dir(*app_data_dir) : std::filesystem::path()};
  const engine::AskRequest request{std::move(message), std::move(quoted_text),
                                   std::move(image_paths), think};
  // The on_event parameter keeps the channel alive while ask_model uses it by reference. Success
  // answers null.
  TOVRA_TRY(engine::ask_model(request, *on_event, state));
  return Json(nullptr);
}

Answer cancel_generation(engine::GenerationState& generation) {
  generation.cancel_generation_token();
  return Json(nullptr);
}

Answer reset_conversation(engine::ConversationHistory& history) {
  history.reset();
  return Json(nullptr);
}

// The page reads the answer by the keys "active" and "all", so renaming either changes the
// interface.
Answer get_model_config(const engine::ModelConfig& models) {
  Json answer = Json::object();
  answer["active"] = models.active;
  answer["all"] = models.all;
  return answer;
}

// Only a yes or no goes to the page, not the key itself.
Answer get_api_key_status(engine::BackendConfig& backend) {
  return Json(backend.has_usable_key());
}

Answer set_openrouter_api_key(std::string api_key, engine::BackendConfig& backend) {
  auto saved = engine::set_openrouter_api_key(backend, api_key);
  if (!saved) return std::move(saved).take_error();
  return Json(std::move(saved).value());
}

}  // namespace tovra::app
