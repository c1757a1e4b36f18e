#include "engine/answer_stream.h"

#include "engine/answer_records.h"

namespace tovra::engine {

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
      return {StreamErrorKind::Other, "Something went wrong\nHTTP " + std::to_string(status)};
  }
}

StreamError ollama_error_text(const HttpFailure& failure) {
  if (failure.unreachable())
    return {StreamErrorKind::NotRunning, "Ollama isn't running\nStart Ollama and try again."};
  return {StreamErrorKind::Other, "Something went wrong\nCould not reach Ollama."};
}

StreamError ollama_status_error_text(std::uint16_t status, std::string_view model) {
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

bool AnswerParser::feed(std::string_view bytes, AnswerEvents& events) {
  buffer_.append(bytes);
  while (auto line = buffer_.next_line())
    if (!handle_line(*line, events)) return false;
  return true;
}

bool AnswerParser::handle_line(std::string_view line, AnswerEvents& events) {
  if (!is_valid_utf8(line)) return true;
  line = trim_view(line);
  if (line.empty()) return true;
  return kind_ == BackendKind::OpenAICompatible ? handle_sse(line, events)
                                                : handle_ollama(line, events);
}

bool AnswerParser::handle_sse(std::string_view line, AnswerEvents& events) {
  if (!line.starts_with("data:")) return true;
  const std::string_view payload = trim_view(line.substr(5));
  if (payload == "[DONE]") return !events.done();
  auto chunk = parse_openai_stream_chunk(payload);
  if (!chunk) return true;
  for (OpenAIChoice& choice : chunk->choices) {
    if (!choice.delta) continue;
    OpenAIDelta& delta = *choice.delta;
    // "reasoning" wins whenever present, even empty.
    std::optional<std::string>& reasoning =
        delta.reasoning ? delta.reasoning : delta.reasoning_content;
    if (reasoning && !reasoning->empty()) events.thinking(std::move(*reasoning));
    if (delta.content && !delta.content->empty()) events.token(std::move(*delta.content));
  }
  return true;
}

bool AnswerParser::handle_ollama(std::string_view line, AnswerEvents& events) {
  auto record = parse_ollama_chat_response(line);
  if (!record) return true;
  if (record->message) {
    OllamaChatResponseMessage& message = *record->message;
    if (message.thinking && !message.thinking->empty())
      events.thinking(std::move(*message.thinking));
    if (message.content && !message.content->empty()) events.token(std::move(*message.content));
  }
  if (record->done) return !events.done();
  return true;
}

}  // namespace tovra::engine
