/*
 * Turns a conversation into a short title with one request to a chat service. generate_title
 * builds a system and a user message from the transcript, read_title_answer feeds the response
 * frames through an AnswerParser into TitleContent, and title_from_answer trims and shortens the
 * joined text. An empty string stands for a failed request as well as for an empty answer; it
 * becomes nullopt and ends in success with nothing stored. Limits on the transcript and the answer
 * count bytes, while the title's limit counts code points.
 */
#include "engine/title_generation.h"

#include "engine/answer_stream.h"
#include "engine/chat_request.h"
#include "engine/conversation_history.h"
#include "util/text.h"

namespace tovra::engine {

namespace {

// Tested after a whole line has been added, so one long message can take the transcript far beyond
// this.
constexpr std::size_t transcript_limit = 1000;
constexpr std::size_t title_limit = 100;
constexpr std::string_view title_instruction =
    "Summarize this conversation in 5 words or fewer as a title. Return ONLY the title, no "
    "quotes, no punctuation at the end, no explanation.\n\n";

// The title needs only its first 100 characters; a service that never stops sending content
// must not grow the program without bound.
constexpr std::size_t content_limit = 64 << 10;

// In UTF-8 the bytes after a character's first have the form 10xxxxxx. For "é", C3 A9, the mask
// gives C0 for the first byte and 80 for the second, so only A9 counts as a continuation.
bool continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Gathers the content pieces; the reasoning and the end marker are not used.
struct TitleContent : AnswerEvents {
  std::string text;
  bool thinking(std::string) override { return true; }
  bool token(std::string piece) override {
    text += piece;
    // Turns false once 65536 bytes are held. The piece that crosses the limit is kept whole, so
    // read_title_answer still has to cut the text.
    return text.size() < content_limit;
  }
  bool done() override { return true; }
};

// `text` cut to at most `limit` bytes, at the start of a character.
std::string cut_at_character(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The byte at `end` is the first one dropped; while it is a continuation byte, the cut would
  // split a character. With limit 4, "abc€" (61 62 63 E2 82 AC) has 82 at index 4, so `end` steps
  // back to 3 and "abc" remains. The size test above keeps that index in range.
  std::size_t end = limit;
  while (end > 0 && continuation_byte(text[end])) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::string title_transcript(const std::vector<store::SaveMessagePayload>& messages) {
  std::string transcript;
  for (const store::SaveMessagePayload& message : messages) {
    // Any role other than "user" is labelled as the assistant.
    transcript += message.role == "user" ? "User" : "Assistant";
    transcript += ": ";
    transcript += message.content;
    transcript += '\n';
    // Two messages of 600 bytes, user then assistant, give lines of 607 and 612 bytes: the first
    // leaves room, the second brings the total to 1219 and ends the loop.
    if (transcript.size() > transcript_limit) break;
  }
  return transcript;
}

std::string title_prompt(std::string_view transcript) {
  return std::string(title_instruction) + std::string(transcript);
}

std::optional<std::string> title_from_answer(std::string_view answer) {
  std::string_view title = trim_view(answer);
  if (title.empty()) return std::nullopt;
  std::size_t code_points = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (continuation_byte(title[i])) continue;
    // The old count is compared, so the test succeeds at the start of the 101st code point and `i`
    // is where that one begins. A title of exactly 100 code points is returned without the dots.
    if (code_points++ == title_limit) return std::string(title.substr(0, i)) + "...";
  }
  return std::string(title);
}

std::string read_title_answer(HttpClient& client, const HttpRequest& request,
                              const SendOptions& options) {
  SendOutcome sent = client.send(request, options);
  if (sent.status != SendStatus::ok || !sent.response) return {};
  HttpResponse& response = *sent.response;
  if (response.status() < 200 || response.status() > 299) return {};
  AnswerParser parser(BackendKind::Ollama);
  TitleContent content;
  for (BodyFrame frame = response.next(); frame.kind == BodyFrame::Kind::data;
       frame = response.next()) {
    if (parser.feed(frame.bytes, content) != AnswerParser::Feed::more) break;
  }
  parser.finish(content);
  // What arrived before the body ended or broke off still counts as the answer.
  return cut_at_character(std::move(content.text), content_limit);
}

Result<void> generate_title(HttpClient& client, const SystemPrompt& system_prompt,
                            const ModelConfig& models,
                            const std::vector<store::SaveMessagePayload>& messages,
                            const StoreTitle& store_title, const TitleService& service) {
  std::vector<ModelMessage> request_messages = {
      {"system", system_prompt.text, std::nullopt},
      {"user", title_prompt(title_transcript(messages)), std::nullopt}};
  HttpRequest request = HttpRequest::post_json(
      service.url, ollama_request_body(models.active, request_messages, false));
  SendOptions options;
  // One fixed point in time, taken before sending, so it does not move as frames arrive; the
  // steady clock ignores changes to the system time.
  options.deadline = std::chrono::steady_clock::now() + service.time_limit;
  auto title = title_from_answer(read_title_answer(client, request, options));
  // A missing title is not an error for the caller, and the store step is not called, so it never
  // sees an empty title.
  if (!title) return success();
  return store_title(*title);
}

}  // namespace tovra::engine
