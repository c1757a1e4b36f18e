// The engine's commands: ask_ollama, cancel_generation, reset_conversation, get_model_config,
// get_api_key_status and set_openrouter_api_key. Each takes its inputs, already read, in the
// order the command table declares them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "engine/conversation_history.h"
#include "engine/generation_state.h"
#include "engine/http_client.h"
#include "engine/settings.h"

namespace tovra::app {

// `app` gives the image store's folder, the only place attached images are read from.
Answer ask_ollama(std::string message, std::optional<std::string> quoted_text,
                  std::optional<std::vector<std::string>> image_paths, bool think,
                  std::shared_ptr<host::Channel> on_event, engine::HttpClient& client,
                  engine::GenerationState& generation, engine::ConversationHistory& history,
                  const engine::SystemPrompt& system_prompt, const engine::ModelConfig& models,
                  engine::BackendConfig& backend, host::Host& app);
Answer cancel_generation(engine::GenerationState& generation);
Answer reset_conversation(engine::ConversationHistory& history);
Answer get_model_config(const engine::ModelConfig& models);
Answer get_api_key_status(engine::BackendConfig& backend);
Answer set_openrouter_api_key(std::string api_key, engine::BackendConfig& backend);

}  // namespace tovra::app
