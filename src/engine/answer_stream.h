// Reading a streamed answer: the error texts of both kinds of service, and AnswerParser, which
// gathers body frames into lines and turns each line into reasoning and answer pieces and the
// end marker (server-sent events for OpenAICompatible, one JSON record a line for Ollama).
// An AnswerParser belongs to one run; the rest is pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/http_client.h"
#include "engine/settings.h"
#include "engine/stream_chunk.h"
#include "util/text.h"

namespace tovra::engine {

// A send or read failure of the OpenAI-compatible service.
StreamError provider_error_text(const HttpFailure& failure);
// A status outside 200 to 299 from the OpenAI-compatible service.
StreamError http_status_error_text(std::uint16_t status);
// A send or read failure of the Ollama service.
StreamError ollama_error_text(const HttpFailure& failure);
// A status outside 200 to 299 from the Ollama service; `model` is the requested model.
StreamError ollama_status_error_text(std::uint16_t status, std::string_view model);

StreamError send_failure_error(BackendKind kind, const HttpFailure& failure);
StreamError status_error(BackendKind kind, std::uint16_t status, std::string_view model);

class AnswerEvents {
 public:
  virtual ~AnswerEvents() = default;
  virtual void thinking(std::string text) = 0;  // never empty
  virtual void token(std::string text) = 0;     // never empty
  // The end marker. True stops the reading at once (no further line is handled).
  virtual bool done() = 0;
};

class AnswerParser {
 public:
  explicit AnswerParser(BackendKind kind) : kind_(kind) {}
  // Handles every complete line of the bytes so far, front first. False once done() asked to
  // stop. Lines that are not UTF-8, blank or do not parse are skipped.
  bool feed(std::string_view bytes, AnswerEvents& events);
  // Handles one line (without its line feed).
  bool handle_line(std::string_view line, AnswerEvents& events);
  std::size_t pending() const { return buffer_.pending(); }

 private:
  bool handle_sse(std::string_view line, AnswerEvents& events);
  bool handle_ollama(std::string_view line, AnswerEvents& events);

  BackendKind kind_;
  LineBuffer buffer_;
};

}  // namespace tovra::engine
