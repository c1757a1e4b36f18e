// The history commands (save, persist, list, load, delete) and generate_title. The history
// commands run on the UI thread and hold the Database lock for their whole run; generate_title
// runs as an async task and takes the lock only for its one update. Each takes its inputs,
// already read, in the order the command table declares them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "engine/conversation_history.h"
#include "engine/http_client.h"
#include "engine/settings.h"
#include "store/database.h"
#include "store/records.h"

namespace tovra::app {

Answer save_conversation(std::vector<store::SaveMessagePayload> messages, std::string model,
                         store::Database& db);
Answer persist_message(std::string conversation_id, std::string role, std::string content,
                       std::optional<std::string> quoted_text,
                       std::optional<std::vector<std::string>> image_paths,
                       std::optional<std::string> thinking_content, store::Database& db);
Answer list_conversations(std::optional<std::string> search, store::Database& db);
Answer load_conversation(std::string conversation_id, store::Database& db,
                         engine::ConversationHistory& history);
Answer delete_conversation(host::Host& app, std::string conversation_id, store::Database& db);
Answer generate_title(std::string conversation_id, std::vector<store::SaveMessagePayload> messages,
                      store::Database& db, engine::HttpClient& client,
                      const engine::SystemPrompt& system_prompt, const engine::ModelConfig& models);

}  // namespace tovra::app
