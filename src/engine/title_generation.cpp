#include "engine/title_generation.h"

#include "engine/answer_records.h"
#include "engine/chat_request.h"
#include "engine/conversation_history.h"
#include "util/text.h"

namespace tovra::engine {

namespace {

constexpr std::size_t transcript_limit = 1000;
constexpr std::size_t title_limit = 100;
constexpr std::string_view title_instruction =
    "Summarize this conversation in 5 words or fewer as a title. Return ONLY the title, no "
    "quotes, no punctuation at the end, no explanation.\n\n";

bool continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Appends the content of one answer line when it is a record with content.
void add_line(std::string_view line, std::string& answer) {
  if (!is_valid_utf8(line)) return;
  std::string_view trimmed = trim_view(line);
  if (trimmed.empty()) return;
  auto record = parse_ollama_chat_response(trimmed);
  if (record && record->message && record->message->content) answer += *record->message->content;
}

}  // namespace

std::string title_transcript(const std::vector<store::SaveMessagePayload>& messages) {
  std::string transcript;
  for (const store::SaveMessagePayload& message : messages) {
    transcript += message.role == "user" ? "User" : "Assistant";
    transcript += ": ";
    transcript += message.content;
    transcript += '\n';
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
    if (code_points++ == title_limit) return std::string(title.substr(0, i)) + "...";
  }
  return std::string(title);
}

std::string read_title_answer(HttpClient& client, const HttpRequest& request,
                              const SendOptions& options) {
  std::string answer;
  SendOutcome sent = client.send(request, options);
  if (sent.status != SendStatus::ok || !sent.response) return answer;
  HttpResponse& response = *sent.response;
  if (response.status() < 200 || response.status() > 299) return answer;
  LineBuffer lines;
  for (BodyFrame frame = response.next(); frame.kind == BodyFrame::Kind::data;
       frame = response.next()) {
    lines.append(frame.bytes);
    while (auto line = lines.next_line()) add_line(*line, answer);
  }
  return answer;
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
  options.deadline = std::chrono::steady_clock::now() + service.time_limit;
  auto title = title_from_answer(read_title_answer(client, request, options));
  if (!title) return success();
  return store_title(*title);
}

}  // namespace tovra::engine
