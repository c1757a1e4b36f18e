// ask_model: one user request to the model service of either kind (the page's command
// ask_ollama), its answer streamed to the page as StreamChunk messages, and the finished turn
// appended to the conversation context under the epoch rule. Runs on the calling task to its
// end; any number may run at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/conversation_history.h"
#include "engine/generation_state.h"
#include "engine/http_client.h"
#include "engine/settings.h"
#include "host/host.h"
#include "util/result.h"

namespace tovra::engine {

struct AskRequest {
  std::string message;
  std::optional<std::string> quoted_text;
  std::optional<std::vector<std::string>> image_paths;
  bool think = false;
};

struct EngineState {
  HttpClient& client;
  GenerationState& generation;
  ConversationHistory& history;
  const SystemPrompt& system_prompt;
  const ModelConfig& model_config;
  BackendConfig& backend;
  // <app data>/images, the only place attached images are read from (empty when the data
  // directory cannot be resolved: then no image can be read).
  std::filesystem::path images_dir;
};

// Fails only when an attached image cannot be read (nothing is sent then); every other outcome
// reaches the page through `channel`.
Result<void> ask_model(const AskRequest& request, host::Channel& channel, EngineState& engine);

}  // namespace tovra::engine
