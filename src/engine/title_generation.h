// Title generation: asks the local Ollama service for a short title of a saved conversation and
// hands it to the caller's store step. Model-side failures are silent (nothing is stored); only
// the store step's failure is returned. Thread-safe: the store step runs only after the answer
// has arrived (so the Database lock is never held during the request); any number may run.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http_client.h"
#include "engine/settings.h"
#include "store/records.h"
#include "util/result.h"

namespace tovra::engine {

struct TitleService {
  std::string url = "http://127.0.0.1:11434/api/chat";
  // For the whole request; the content received until then is the answer. Without a limit a
  // service that accepts the request and never answers would hold the task forever.
  std::chrono::milliseconds time_limit{120000};
};

// "Label: content\n" per message, stopping after the line that takes it past 1000 bytes.
std::string title_transcript(const std::vector<store::SaveMessagePayload>& messages);

// The instruction, its two line feeds, then the transcript.
std::string title_prompt(std::string_view transcript);

// The trimmed answer cut to 100 code points plus "..."; none when it trims to empty.
std::optional<std::string> title_from_answer(std::string_view answer);

// The content pieces of an Ollama NDJSON answer body, joined in arrival order; reading stops at
// the end of the body, a read failure or the time limit.
std::string read_title_answer(HttpClient& client, const HttpRequest& request,
                              const SendOptions& options);

// Stores a title; its failure is the command's.
using StoreTitle = std::function<Result<void>(const std::string& title)>;

// The whole command: transcript, request, answer, title; `store_title` only for a title.
Result<void> generate_title(HttpClient& client, const SystemPrompt& system_prompt,
                            const ModelConfig& models,
                            const std::vector<store::SaveMessagePayload>& messages,
                            const StoreTitle& store_title, const TitleService& service = {});

}  // namespace tovra::engine
