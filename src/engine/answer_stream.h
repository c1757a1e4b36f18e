// Reading a streamed answer: the error texts of both kinds of service, and AnswerParser, which
// gathers body frames into lines and turns each line into reasoning and answer pieces, the end
// marker and the service's own error reports (server-sent events for OpenAICompatible, one JSON
// record a line for Ollama). A character split between two pieces (its UTF-16 halves in two
// events) is passed on whole, once. An AnswerParser belongs to one run; the rest is pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/answer_records.h"
#include "engine/http_client.h"
#include "engine/settings.h"
#include "engine/stream_chunk.h"
#include "util/surrogate_joiner.h"
#include "util/text.h"

namespace tovra::engine {

// No line of an answer may be longer: a service that never ends its line must not grow the
// program without bound.
inline constexpr std::size_t kAnswerLineLimit = std::size_t{16} << 20;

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
// An error the service reported inside its answer: the headline (and kind) its code has in the
// status table, then the service's own message.
StreamError service_error_text(BackendKind kind, const ServiceError& error);
// An answer line longer than kAnswerLineLimit.
StreamError line_too_long_error();

// What the parser found, one call per piece. Each returns false to stop the reading at once (no
// further line is handled).
class AnswerEvents {
 public:
  virtual ~AnswerEvents() = default;
  virtual bool thinking(std::string text) = 0;  // never empty
  virtual bool token(std::string text) = 0;     // never empty
  virtual bool done() = 0;                      // the end marker
  // Asked before each line and now and then while a long one is read: true stops the reading
  // there, so that a cancel is never left waiting behind a frame of lines or one huge line, and
  // never lost to an end marker that came in the same frame.
  virtual bool stopping() { return false; }
};

class AnswerParser {
 public:
  // stopped: an event returned false, or stopping() said so.
  enum class Feed { more, stopped, line_too_long };

  explicit AnswerParser(BackendKind kind) : kind_(kind) {}
  // Handles every complete line of the bytes so far, front first. Lines that are not UTF-8,
  // blank or do not parse are skipped.
  Feed feed(std::string_view bytes, AnswerEvents& events);
  // Passes on a half still held back (as U+FFFD): call it once the answer is over.
  void finish(AnswerEvents& events);
  // The last error the service reported with no end marker after it.
  const std::optional<ServiceError>& service_error() const { return service_error_; }
  std::size_t pending() const { return buffer_.pending(); }

 private:
  bool handle_line(std::string_view line, AnswerEvents& events);
  ReadInterrupt interrupt(AnswerEvents& events) const;
  bool handle_sse(std::string_view line, AnswerEvents& events);
  bool handle_ollama(std::string_view line, AnswerEvents& events);
  bool end_marker(AnswerEvents& events);
  bool flush_halves(AnswerEvents& events);
  bool forward_thinking(TextMember& piece, AnswerEvents& events);
  bool forward_token(TextMember& piece, AnswerEvents& events);

  BackendKind kind_;
  LineBuffer buffer_;
  SurrogateJoiner answer_halves_;
  SurrogateJoiner reasoning_halves_;
  std::optional<ServiceError> service_error_;
};

}  // namespace tovra::engine
