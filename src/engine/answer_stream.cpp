/*
 * Turns the bytes of a streamed answer into events, and failures into two-line texts with a kind
 * for the page. Bytes enter through feed(), which cuts them into lines; each line goes to the
 * reader for its service, and the pieces found there pass through a surrogate joiner before they
 * reach AnswerEvents. A false result from an event travels back up the same calls and ends the
 * reading. A failure reported inside the stream is kept in service_error_ until an end marker
 * drops it. The caller runs finish() once after the last feed(), to release a half character still
 * held.
 */
#include "engine/answer_stream.h"

namespace tovra::engine {

// The text before the newline is the headline, which service_error_text cuts out and reuses, so
// the newline has to stay in each of these messages.
StreamError provider_error_text(const HttpFailure& failure) {
  if (failure.unreachable())
    return {StreamErrorKind::NotRunning, "Provider is unreachable\nCheck TOVRA_API_BASE_URL."};
  return {StreamErrorKind::Other, "Something went wrong\nCould not reach OpenRouter."};
}

StreamError http_status_error_text(std::uint16_t status) {
  switch (status) {
    case 401:
      return {StreamErrorKind::Other, "Authentication failed\nCheck TOVRA_API_KEY and try again."};
    case 404:
      return {StreamErrorKind::ModelNotFound, "Model not found\nCheck TOVRA_SUPPORTED_AI_MODELS."};
    case 429:
      return {StreamErrorKind::Other, "Rate limited\nOpenRouter rejected this request."};
    default:
      // A status without its own case shows its number: 503 gives the detail line "HTTP 503".
      return {StreamErrorKind::Other, "Something went wrong\nHTTP " + std::to_string(status)};
  }
}

StreamError ollama_error_text(const HttpFailure& failure) {
  if (failure.unreachable())
    return {StreamErrorKind::NotRunning, "Ollama isn't running\nStart Ollama and try again."};
  return {StreamErrorKind::Other, "Something went wrong\nCould not reach Ollama."};
}

StreamError ollama_status_error_text(std::uint16_t status, std::string_view model) {
  // Only this case uses `model`, to put the requested name into the command shown to the user.
  if (status == 404)
    return {StreamErrorKind::ModelNotFound,
            "Model not found\nRun: ollama pull " + std::string(model) + " in a terminal."};
  return {StreamErrorKind::Other, "Something went wrong\nHTTP " + std::to_string(status)};
}

StreamError send_failure_error(BackendKind kind, const HttpFailure& failure) {
  return kind == BackendKind::OpenAICompatible ? provider_error_text(failure)
                                               : ollama_error_text(failure);
}

StreamError status_error(BackendKind kind, std::uint16_t status, std::string_view model) {
  return kind == BackendKind::OpenAICompatible ? http_status_error_text(status)
                                               : ollama_status_error_text(status, model);
}

StreamError service_error_text(BackendKind kind, const ServiceError& error) {
  // The range is checked before the cast to 16 bits: a code of 65965 would otherwise wrap to 429
  // and read as a rate limit.
  const bool has_status = error.code && *error.code >= 100 && *error.code <= 599;
  const std::string_view message = trim_view(error.message);
  if (message.empty()) {
    if (has_status) return status_error(kind, static_cast<std::uint16_t>(*error.code), "");
    return {StreamErrorKind::Other, "Something went wrong\nThe service reported an error."};
  }
  // Only the kind and headline of this entry are used, so the empty model name never shows. With
  // the OpenAI-compatible kind, code 429 and message "quota used up" give "Rate limited", a
  // newline, then "quota used up".
  const StreamError table = has_status
                                ? status_error(kind, static_cast<std::uint16_t>(*error.code), "")
                                : send_failure_error(kind, HttpFailure{});
  const std::string_view headline =
      std::string_view(table.message).substr(0, table.message.find('\n'));
  return {table.kind, std::string(headline) + "\n" + std::string(message)};
}

StreamError line_too_long_error() {
  // The size in the text repeats kAnswerLineLimit, so the two must change together.
  return {StreamErrorKind::Other, "Answer too large\nThe service sent a line longer than 16 MiB."};
}

AnswerParser::Feed AnswerParser::feed(std::string_view bytes, AnswerEvents& events) {
  buffer_.append(bytes);
  while (auto line = buffer_.next_line()) {
    // A line of exactly 16777216 bytes still passes; one byte more ends the feed before the line
    // is parsed.
    if (line->size() > kAnswerLineLimit) return Feed::line_too_long;
    if (events.stopping() || !handle_line(*line, events)) return Feed::stopped;
  }
  // What is left is a line whose end has not come. It is measured too, or a line that never ends
  // would grow the buffer with each frame.
  return buffer_.pending() > kAnswerLineLimit ? Feed::line_too_long : Feed::more;
}

void AnswerParser::finish(AnswerEvents& events) {
  (void)flush_halves(events);
}

bool AnswerParser::handle_line(std::string_view line, AnswerEvents& events) {
  // True means read on, so an unreadable or blank line costs only itself and not the rest of the
  // answer.
  if (!is_valid_utf8(line)) return true;
  line = trim_view(line);
  if (line.empty()) return true;
  return kind_ == BackendKind::OpenAICompatible ? handle_sse(line, events)
                                                : handle_ollama(line, events);
}

bool AnswerParser::handle_sse(std::string_view line, AnswerEvents& events) {
  // Other fields of an event, such as "event:" or "id:", are passed over. Each data line is taken
  // as a whole payload; several are not joined.
  if (!line.starts_with("data:")) return true;
  const std::string_view payload = trim_view(line.substr(5));
  if (payload == "[DONE]") return end_marker(events);
  const ReadInterrupt interrupted = interrupt(events);
  auto chunk = parse_openai_stream_chunk(payload, interrupted);
  if (!chunk) {
    // An empty result means either a record that does not parse or an interrupted read, and only
    // stopping() tells them apart.
    if (events.stopping()) return false;  // given up half-read
    // Not an answer piece; perhaps the service's report of a failure after the headers.
    if (auto error = parse_openai_stream_error(payload, interrupted))
      service_error_ = std::move(*error);
    return true;
  }
  for (OpenAIChoice& choice : chunk->choices) {
    if (!choice.delta) continue;
    OpenAIDelta& delta = *choice.delta;
    // "reasoning" wins whenever present, even empty.
    std::optional<TextMember>& reasoning =
        delta.reasoning ? delta.reasoning : delta.reasoning_content;
    // Reasoning goes out before the content of the same choice, so the page gets the two in that
    // order.
    if (reasoning && !forward_thinking(*reasoning, events)) return false;
    if (delta.content && !forward_token(*delta.content, events)) return false;
  }
  return true;
}

bool AnswerParser::handle_ollama(std::string_view line, AnswerEvents& events) {
  auto record = parse_ollama_chat_response(line, interrupt(events));
  // A malformed record is skipped, while a read that was interrupted stops the feed.
  if (!record) return !events.stopping();
  if (record->error) service_error_ = ServiceError{std::move(*record->error), std::nullopt};
  if (record->message) {
    OllamaChatResponseMessage& message = *record->message;
    if (message.thinking && !forward_thinking(*message.thinking, events)) return false;
    if (message.content && !forward_token(*message.content, events)) return false;
  }
  if (record->done) return end_marker(events);
  return true;
}

ReadInterrupt AnswerParser::interrupt(AnswerEvents& events) const {
  // The function holds a reference to `events`, so it may be used only while that object lives;
  // here it does not outlast the handling of one line.
  return [&events] { return events.stopping(); };
}

bool AnswerParser::end_marker(AnswerEvents& events) {
  // An end marker means the answer is complete, so an earlier error report no longer counts. Held
  // halves go out next, because no text may follow done().
  service_error_.reset();
  if (!flush_halves(events)) return false;
  return events.done();
}

bool AnswerParser::flush_halves(AnswerEvents& events) {
  // An empty flush makes no call, which keeps the promise that pieces are never empty. If
  // thinking() refuses, the answer's half is not sent either.
  if (std::string text = reasoning_halves_.flush(); !text.empty() && !events.thinking(text))
    return false;
  if (std::string text = answer_halves_.flush(); !text.empty() && !events.token(text)) return false;
  return true;
}

// Empty pieces carry nothing, not even the end of a split pair.
bool AnswerParser::forward_thinking(TextMember& piece, AnswerEvents& events) {
  if (piece.text.empty()) return true;
  std::string text = reasoning_halves_.join(std::move(piece.text), piece.edges);
  return text.empty() || events.thinking(std::move(text));
}

bool AnswerParser::forward_token(TextMember& piece, AnswerEvents& events) {
  if (piece.text.empty()) return true;
  // Answer and reasoning have a joiner each, so a half held from one is never paired with a piece
  // of the other.
  std::string text = answer_halves_.join(std::move(piece.text), piece.edges);
  return text.empty() || events.token(std::move(text));
}

}  // namespace tovra::engine
