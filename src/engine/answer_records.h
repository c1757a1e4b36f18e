// The records of a streamed answer: one server-sent-event data payload of the OpenAI-compatible
// service, or one line of the Ollama chat answer, and the error records that services send in
// the middle of a stream. Parsing is strict: a required member missing, a known member of the
// wrong type or given twice, anything after the object, or nesting deeper than kJsonDepthLimit
// rejects the whole record; unknown members are ignored; null counts as absent. A surrogate
// escape without its other half reads as U+FFFD, and the halves at the ends of a text member are
// kept for joining with the neighbouring pieces. Each reads its text once, in time linear in its
// size, and asks `interrupted` now and then: true gives the record up. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tovra::engine {

// A text member and the lone UTF-16 halves at its ends.
struct TextMember {
  std::string text;
  SurrogateEdges edges;
  bool operator==(std::string_view other) const { return text == other; }
};

struct OpenAIDelta {
  std::optional<TextMember> content;
  std::optional<TextMember> reasoning;
  std::optional<TextMember> reasoning_content;
};

struct OpenAIChoice {
  std::optional<OpenAIDelta> delta;
};

struct OpenAIStreamChunk {
  std::vector<OpenAIChoice> choices;  // required
};

struct OllamaChatResponseMessage {
  std::optional<TextMember> content;
  std::optional<TextMember> thinking;
};

struct OllamaChatResponse {
  std::optional<OllamaChatResponseMessage> message;
  bool done = false;
  std::optional<std::string> error;  // {"error": "..."}: the service failed while answering
};

// A failure the service reported inside a stream that had begun with status 200.
struct ServiceError {
  std::string message;
  std::optional<std::int64_t> code;  // an HTTP status, when the service names one
  bool operator==(const ServiceError&) const = default;
};

// Asked every few thousand members or values of a long record.
using ReadInterrupt = std::function<bool()>;

std::optional<OpenAIStreamChunk> parse_openai_stream_chunk(std::string_view json,
                                                           const ReadInterrupt& interrupted = {});
std::optional<OllamaChatResponse> parse_ollama_chat_response(std::string_view json,
                                                             const ReadInterrupt& interrupted = {});
// {"error": {"message": "...", "code": ...}}: "message" a string, "code" an integer or absent
// (a code of another type is ignored); any other members are ignored, and a repeated one counts
// by its last value.
std::optional<ServiceError> parse_openai_stream_error(std::string_view json,
                                                      const ReadInterrupt& interrupted = {});

}  // namespace tovra::engine
