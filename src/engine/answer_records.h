// The records of a streamed answer: one server-sent-event data payload of the OpenAI-compatible
// service, or one line of the Ollama chat answer. Parsing is strict: a required member missing,
// a known member of the wrong type or given twice, or anything after the object rejects the
// whole record; unknown members are ignored; null counts as absent. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::engine {

struct OpenAIDelta {
  std::optional<std::string> content;
  std::optional<std::string> reasoning;
  std::optional<std::string> reasoning_content;
};

struct OpenAIChoice {
  std::optional<OpenAIDelta> delta;
};

struct OpenAIStreamChunk {
  std::vector<OpenAIChoice> choices;  // required
};

struct OllamaChatResponseMessage {
  std::optional<std::string> content;
  std::optional<std::string> thinking;
};

struct OllamaChatResponse {
  std::optional<OllamaChatResponseMessage> message;
  bool done = false;
};

std::optional<OpenAIStreamChunk> parse_openai_stream_chunk(std::string_view json);
std::optional<OllamaChatResponse> parse_ollama_chat_response(std::string_view json);

}  // namespace tovra::engine
