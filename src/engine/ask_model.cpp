#include "engine/ask_model.h"

#include "engine/answer_stream.h"
#include "engine/chat_request.h"
#include "engine/stream_chunk.h"
#include "util/text.h"

namespace tovra::engine {

namespace {

constexpr std::string_view kKeyRequired = "API key Required. Use /key to Unlock Plenx";
constexpr std::string_view kMissingKey = "Missing API key\nSet TOVRA_API_KEY in your .env file.";

// The answer text a run may gather: it is kept in the context and sent again with every later
// request, so a service that never stops must not grow it without bound.
constexpr std::size_t kAnswerLimit = std::size_t{64} << 20;
// The reasoning a run may forward: it is not kept here, but the page shows and stores all of it.
constexpr std::size_t kReasoningLimit = std::size_t{16} << 20;

StreamError answer_too_long_error() {
  return {StreamErrorKind::Other, "Answer too large\nThe answer passed 64 MiB."};
}

StreamError reasoning_too_long_error() {
  return {StreamErrorKind::Other, "Reasoning too large\nThe reasoning passed 16 MiB."};
}

// One run from the send to its finish.
class Run : public AnswerEvents {
 public:
  Run(host::Channel& channel, EngineState& engine, host::CancellationToken token, ModelMessage user,
      uint64_t epoch)
      : channel_(channel),
        engine_(engine),
        token_(std::move(token)),
        user_(std::move(user)),
        epoch_(epoch),
        kind_(engine.backend.kind()),
        parser_(kind_) {}

  void stream(SendOutcome outcome) {
    if (outcome.status == SendStatus::cancelled) return end_with(StreamChunk::cancelled());
    if (outcome.status == SendStatus::failed)
      return end_with(StreamChunk::failure(send_failure_error(kind_, outcome.failure)));
    const std::uint16_t status = outcome.response->status();
    if (status < 200 || status > 299) {
      outcome.response.reset();  // the error body is never read
      return end_with(
          StreamChunk::failure(status_error(kind_, status, engine_.model_config.active)));
    }
    const StreamChunk last = read_answer(*outcome.response);
    outcome.response.reset();
    if (!finished_) end_with(last);
  }

  bool thinking(std::string text) override {
    if (reasoning_size_ + text.size() > kReasoningLimit) {
      stop_ = StreamChunk::failure(reasoning_too_long_error());
      return false;
    }
    reasoning_size_ += text.size();
    send_chunk(channel_, StreamChunk::thinking(std::move(text)));
    return true;
  }
  bool token(std::string text) override {
    if (answer_.size() + text.size() > kAnswerLimit) {
      stop_ = StreamChunk::failure(answer_too_long_error());
      return false;
    }
    // Room for the whole limit up front (address space only until it is written): growing by
    // doubling would copy tens of MiB at once and keep a cancel waiting.
    if (answer_.empty()) answer_.reserve(kAnswerLimit);
    answer_ += text;
    send_chunk(channel_, StreamChunk::token(std::move(text)));
    return true;
  }
  bool done() override {
    // Finish before Done goes out, so that a request sent right after it sees this turn.
    finish();
    send_chunk(channel_, StreamChunk::done());
    return false;
  }
  bool stopping() override {
    if (!token_.is_cancelled()) return false;
    stop_ = StreamChunk::cancelled();
    return true;
  }

 private:
  // Reads the body until the end marker (after which the run has finished) or until something
  // ends it; returns the chunk that ends the run then. Returning ends the transfer, so a
  // service that would go on sending is cut off.
  StreamChunk read_answer(HttpResponse& response) {
    while (true) {
      BodyFrame frame = response.next();
      switch (frame.kind) {
        case BodyFrame::Kind::data:
          switch (parser_.feed(frame.bytes, *this)) {
            case AnswerParser::Feed::more:
              continue;
            case AnswerParser::Feed::stopped:
              return stop_.value_or(StreamChunk::done());
            case AnswerParser::Feed::line_too_long:
              return StreamChunk::failure(line_too_long_error());
          }
          continue;
        case BodyFrame::Kind::cancelled:
          return StreamChunk::cancelled();
        case BodyFrame::Kind::failure:
          // A service that reported its failure and then dropped the connection named the cause.
          if (const auto& reported = parser_.service_error())
            return StreamChunk::failure(service_error_text(kind_, *reported));
          return StreamChunk::failure(send_failure_error(kind_, frame.failure));
        case BodyFrame::Kind::end:
          // No end marker. The service's own report wins; else a page that saw answer text gets
          // Done, and one that saw none an error, never silence that would leave it generating.
          if (const auto& reported = parser_.service_error())
            return StreamChunk::failure(service_error_text(kind_, *reported));
          if (!answer_.empty()) return StreamChunk::done();
          return StreamChunk::failure(send_failure_error(kind_, HttpFailure{}));
      }
    }
  }

  void end_with(const StreamChunk& last) {
    parser_.finish(*this);
    if (last.type == StreamChunk::Type::Done) {
      done();
      return;
    }
    send_chunk(channel_, last);
    finish();
  }

  void finish() {
    finished_ = true;
    if (!answer_.empty())
      engine_.history.append_turn_if_epoch(epoch_, std::move(user_),
                                           ModelMessage{"assistant", answer_, std::nullopt});
    engine_.generation.clear_generation_token_if(token_);
  }

  host::Channel& channel_;
  EngineState& engine_;
  host::CancellationToken token_;
  ModelMessage user_;
  uint64_t epoch_;
  BackendKind kind_;
  AnswerParser parser_;
  std::string answer_;
  std::size_t reasoning_size_ = 0;
  std::optional<StreamChunk> stop_;  // why a piece or a cancel stopped the reading
  bool finished_ = false;
};

}  // namespace

Result<void> ask_model(const AskRequest& request, host::Channel& channel, EngineState& engine) {
  if (!engine.backend.has_usable_key()) {
    send_chunk(channel, StreamChunk::failure({StreamErrorKind::Other, std::string(kKeyRequired)}));
    return success();
  }
  const std::string url = chat_endpoint_url(engine.backend);
  host::CancellationToken token;
  engine.generation.set_generation_token(token);

  ModelMessage user{"user", user_text(request.message, request.quoted_text), std::nullopt};
  if (request.image_paths && !request.image_paths->empty()) {
    auto images = read_images_base64(*request.image_paths, engine.images_dir);
    if (!images) {
      engine.generation.clear_generation_token_if(token);
      return std::move(images).take_error();
    }
    user.images = std::move(images).value();
  }

  auto [context, epoch] = engine.history.snapshot();
  std::vector<ModelMessage> messages;
  messages.reserve(context.size() + 2);
  messages.push_back({"system", engine.system_prompt.text, std::nullopt});
  for (ModelMessage& message : context) messages.push_back(std::move(message));
  messages.push_back(user);

  HttpRequest http;
  if (engine.backend.kind() == BackendKind::OpenAICompatible) {
    const std::optional<std::string> key = engine.backend.api_key();
    if (!key) {
      send_chunk(channel, StreamChunk::failure({StreamErrorKind::Other, std::string(kMissingKey)}));
      engine.generation.clear_generation_token_if(token);
      return success();
    }
    http = openai_http_request(url, *key, engine.backend.referer(),
                               openai_request_body(engine.model_config.active, messages));
  } else {
    http = HttpRequest::post_json(
        url, ollama_request_body(engine.model_config.active, messages, request.think));
  }
  messages.clear();

  Run run(channel, engine, token, std::move(user), epoch);
  run.stream(engine.client.send(std::move(http), SendOptions{token, std::nullopt}));
  return success();
}

}  // namespace tovra::engine
