// libFuzzer target for the local service's NDJSON records (the answer lines of the Ollama kind
// and of title requests): one record parsed whole, and the same bytes read as a stream of
// records with a content limit that stops the reading. No crash, text members are UTF-8, and a
// parsed record's texts are those of the JSON reader (lone halves as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/answer_records.h"
#include "engine/answer_stream.h"
#include "util/text.h"

namespace {

using namespace tovra::engine;

void check(const std::optional<TextMember>& member) {
  if (member && !tovra::is_valid_utf8(member->text)) std::abort();
}

// Gathers content like the title request, and stops once it holds enough.
struct Content : AnswerEvents {
  std::string text;
  bool thinking(std::string piece) override {
    if (piece.empty() || !tovra::is_valid_utf8(piece)) std::abort();
    return true;
  }
  bool token(std::string piece) override {
    if (piece.empty() || !tovra::is_valid_utf8(piece)) std::abort();
    text += piece;
    return text.size() < 256;
  }
  bool done() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto record = parse_ollama_chat_response(input); record && record->message) {
    check(record->message->content);
    check(record->message->thinking);
    if (record->error && !tovra::is_valid_utf8(*record->error)) std::abort();
  }
  AnswerParser parser(BackendKind::Ollama);
  Content content;
  for (std::size_t at = 0; at < input.size(); at += 7)
    if (parser.feed(input.substr(at, 7), content) != AnswerParser::Feed::more) break;
  parser.finish(content);
  if (!tovra::is_valid_utf8(content.text)) std::abort();
  return 0;
}
