/*
 * Sends one chat request, streams its answer to the page's channel and adds the finished turn to
 * the conversation history. The request is built from the system prompt, a snapshot of the history
 * and the new user message; a Run then takes over the outcome of the send. The cancellation token
 * is registered before the images are read, so each early exit after that point clears it, and
 * once the Run has started its finish() does so. The epoch taken with the snapshot travels with
 * the Run and decides whether the turn may still be appended.
 */
#include "engine/ask_ollama.h"

#include "engine/answer_stream.h"
#include "engine/chat_request.h"
#include "engine/stream_chunk.h"
#include "util/text.h"

namespace tovra::engine {

namespace {

constexpr std::string_view kKeyRequired = "API key Required. Use /key to Unlock Plenx";
constexpr std::string_view kMissingKey = "Missing API key\nSet TOVRA_API_KEY in your .env file.";

// One run from the send to its finish.
class Run : public AnswerEvents {
 public:
  Run(host::Channel& channel, EngineState& engine, host::CancellationToken token, ModelMessage user,
      uint64_t epoch)
      : channel_(channel),
        engine_(engine),
        token_(std::move(token)),
        user_(std::move(user)),
        epoch_(epoch) {}

  void stream(SendOutcome outcome) {
    const BackendKind kind = engine_.backend.kind();
    if (outcome.status == SendStatus::cancelled) return end_with(StreamChunk::cancelled());
    if (outcome.status == SendStatus::failed)
      return end_with(StreamChunk::failure(send_failure_error(kind, outcome.failure)));
    // Read only after the cancelled and failed outcomes have been ruled out. The reference points
    // into `outcome`, so it must not be used after a reset(); the status is copied out first for
    // that reason.
    HttpResponse& response = *outcome.response;
    const std::uint16_t status = response.status();
    if (status < 200 || status > 299) {
      outcome.response.reset();  // the error body is never read
      return end_with(
          StreamChunk::failure(status_error(kind, status, engine_.model_config.active)));
    }
    // One parser serves the whole body, since a line or a split character may begin in one frame
    // and end in the next.
    AnswerParser parser(kind);
    while (true) {
      BodyFrame frame = response.next();
      switch (frame.kind) {
        case BodyFrame::Kind::data:
          if (!parser.feed(frame.bytes, *this)) {
            outcome.response.reset();
            return;  // finished at the end marker
          }
          continue;
        case BodyFrame::Kind::cancelled:
          outcome.response.reset();
          return end_with(StreamChunk::cancelled());
        case BodyFrame::Kind::failure:
          // The transfer is let go before the page hears of the failure.
          outcome.response.reset();
          return end_with(StreamChunk::failure(send_failure_error(kind, frame.failure)));
        case BodyFrame::Kind::end:
          outcome.response.reset();
          // No end marker: a page that saw answer text gets Done, else an error, never
          // silence that would leave it generating.
          if (!answer_.empty()) return end_with(StreamChunk::done());
          // No failure was recorded here, so an empty one picks the text.
          return end_with(StreamChunk::failure(send_failure_error(kind, HttpFailure{})));
      }
    }
  }

  void thinking(std::string text) override {
    send_chunk(channel_, StreamChunk::thinking(std::move(text)));
  }
  void token(std::string text) override {
    // The text is added to the answer before it is moved into the chunk; the other way round, a
    // moved-from string would be added.
    answer_ += text;
    send_chunk(channel_, StreamChunk::token(std::move(text)));
  }
  bool done() override {
    // Finish before Done goes out, so that a request sent right after it sees this turn.
    finish();
    send_chunk(channel_, StreamChunk::done());
    return true;
  }

 private:
  void end_with(const StreamChunk& last) {
    // done() sends the Done chunk itself, so returning here keeps it from going out twice.
    if (last.type == StreamChunk::Type::Done) {
      done();
      return;
    }
    // A failure or cancel goes to the page first and the turn is stored after it, the reverse of
    // the order in done().
    send_chunk(channel_, last);
    finish();
  }

  void finish() {
    // Text received before a failure or cancel is kept as a turn too. With no text nothing is
    // added, so the history gains no question without an answer. user_ is moved away here, so this
    // may run only once per Run.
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
  std::string answer_;
};

}  // namespace

// Only an image that cannot be read comes back as an error; a missing key, a failed send or a bad
// status reaches the page through the channel and returns success.
Result<void> ask_ollama(const AskRequest& request, host::Channel& channel, EngineState& engine) {
  // Checked before the token is registered, so this exit has nothing to clear.
  if (!engine.backend.has_usable_key()) {
    send_chunk(channel, StreamChunk::failure({StreamErrorKind::Other, std::string(kKeyRequired)}));
    return success();
  }
  const std::string url = chat_endpoint_url(engine.backend);
  host::CancellationToken token;
  engine.generation.set_generation_token(token);

  ModelMessage user{"user", user_text(request.message, request.quoted_text), std::nullopt};
  if (request.image_paths && !request.image_paths->empty()) {
    auto images = read_images_base64(*request.image_paths);
    if (!images) {
      // No Run exists yet to clear the token, so it is done here, or the generation would stay
      // registered.
      engine.generation.clear_generation_token_if(token);
      return std::move(images).take_error();
    }
    user.images = std::move(images).value();
  }

  auto [context, epoch] = engine.history.snapshot();
  std::vector<ModelMessage> messages;
  // The two extra places are for the system prompt and the new message: a context of 6 messages
  // reserves 8.
  messages.reserve(context.size() + 2);
  messages.push_back({"system", engine.system_prompt.text, std::nullopt});
  for (ModelMessage& message : context) messages.push_back(std::move(message));
  // Copied, not moved, because the Run needs the message later for the history.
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
    // `think` is passed on only in this branch; the other body is built without it.
    http = HttpRequest::post_json(
        url, ollama_request_body(engine.model_config.active, messages, request.think));
  }
  // The request body is built by now, so the message texts and encoded images need not be held
  // while the answer streams.
  messages.clear();

  Run run(channel, engine, token, std::move(user), epoch);
  // stream() returns only when the run is over, so the references the Run holds to the channel and
  // engine stay valid throughout.
  run.stream(engine.client.send(std::move(http), SendOptions{token, std::nullopt}));
  return success();
}

}  // namespace tovra::engine
