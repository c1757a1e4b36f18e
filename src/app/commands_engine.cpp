#include "app/commands_engine.h"

#include "engine/ask_model.h"
#include "engine/key_store.h"
#include "images/image_store.h"

namespace tovra::app {

namespace {

using engine::BackendConfig;
using engine::ConversationHistory;
using engine::GenerationState;
using engine::HttpClient;
using engine::ModelConfig;
using engine::SystemPrompt;

// Reads one input into `out`, or returns its failure from the handler.
#define TOVRA_READ(out, expr)                                 \
  auto out##_read = (expr);                                   \
  if (!out##_read) return std::move(out##_read).take_error(); \
  auto& out = *out##_read

Answer ask_ollama(Invocation& call) {
  TOVRA_READ(message, call.text("message"));
  TOVRA_READ(quoted_text, call.optional_text("quotedText"));
  TOVRA_READ(image_paths, call.optional_texts("imagePaths"));
  TOVRA_READ(think, call.boolean("think"));
  TOVRA_READ(channel, call.channel("onEvent"));
  TOVRA_READ(client, call.state<HttpClient>("client"));
  TOVRA_READ(generation, call.state<GenerationState>("generation"));
  TOVRA_READ(history, call.state<ConversationHistory>("history"));
  TOVRA_READ(system_prompt, call.state<SystemPrompt>("systemPrompt"));
  TOVRA_READ(model_config, call.state<ModelConfig>("modelConfig"));
  TOVRA_READ(backend, call.state<BackendConfig>("backendConfig"));
  // Attached images are read only from the image store's folder.
  auto app_data_dir = call.app().app_data_dir();
  engine::EngineState state{
      *client,
      *generation,
      *history,
      *system_prompt,
      *model_config,
      *backend,
      app_data_dir ? images::images_dir(*app_data_dir) : std::filesystem::path()};
  const engine::AskRequest request{std::move(message), std::move(quoted_text),
                                   std::move(image_paths), think};
  TOVRA_TRY(engine::ask_model(request, *channel, state));
  return Json(nullptr);
}

Answer cancel_generation(Invocation& call) {
  TOVRA_READ(generation, call.state<GenerationState>("generation"));
  generation->cancel_generation_token();
  return Json(nullptr);
}

Answer reset_conversation(Invocation& call) {
  TOVRA_READ(history, call.state<ConversationHistory>("history"));
  history->reset();
  return Json(nullptr);
}

Answer get_model_config(Invocation& call) {
  TOVRA_READ(config, call.state<ModelConfig>("modelConfig"));
  Json answer = Json::object();
  answer["active"] = config->active;
  answer["all"] = config->all;
  return answer;
}

Answer get_api_key_status(Invocation& call) {
  TOVRA_READ(backend, call.state<BackendConfig>("backendConfig"));
  return Json(backend->has_usable_key());
}

Answer set_openrouter_api_key(Invocation& call) {
  TOVRA_READ(api_key, call.text("apiKey"));
  TOVRA_READ(backend, call.state<BackendConfig>("backendConfig"));
  auto saved = engine::set_openrouter_api_key(*backend, api_key);
  if (!saved) return std::move(saved).take_error();
  return Json(std::move(saved).value());
}

#undef TOVRA_READ

}  // namespace

void register_engine_commands(CommandTable& table) {
  table.add({"ask_ollama", RunsOn::async_task, ask_ollama});
  table.add({"cancel_generation", RunsOn::async_task, cancel_generation});
  table.add({"reset_conversation", RunsOn::ui_thread, reset_conversation});
  table.add({"get_model_config", RunsOn::ui_thread, get_model_config});
  table.add({"get_api_key_status", RunsOn::ui_thread, get_api_key_status});
  table.add({"set_openrouter_api_key", RunsOn::ui_thread, set_openrouter_api_key});
}

}  // namespace tovra::app
