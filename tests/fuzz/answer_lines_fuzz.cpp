// libFuzzer target for the answer's line buffer and server-sent-event parsing: arbitrary bytes,
// split into frames at arbitrary points, through both kinds of service. No crash, no hang, every
// forwarded piece is non-empty UTF-8 (split characters joined or replaced, never cut), and the
// buffer never holds more than the unfinished last line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/answer_records.h"
#include "engine/answer_stream.h"
#include "util/text.h"

namespace {

using namespace tovra::engine;

struct Sink : AnswerEvents {
  static void check(const std::string& text) {
    if (text.empty() || !tovra::is_valid_utf8(text)) std::abort();
  }
  bool thinking(std::string text) override {
    check(text);
    return true;
  }
  bool token(std::string text) override {
    check(text);
    return true;
  }
  bool done() override { return true; }
};

void run(BackendKind kind, std::string_view input, std::uint8_t split_seed) {
  AnswerParser parser(kind);
  Sink sink;
  std::size_t since_line_feed = 0;
  std::size_t at = 0;
  std::size_t piece = 1 + split_seed % 17;
  while (at < input.size()) {
    const std::string_view frame = input.substr(at, piece);
    parser.feed(frame, sink);
    for (char c : frame) since_line_feed = c == '\n' ? 0 : since_line_feed + 1;
    if (parser.pending() != since_line_feed) std::abort();
    at += frame.size();
    piece = 1 + (piece * 7 + split_seed) % 61;
  }
  parser.finish(sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  run(BackendKind::OpenAICompatible, input, data[0]);
  run(BackendKind::Ollama, input, data[0]);
  (void)parse_openai_stream_chunk(input);
  (void)parse_openai_stream_error(input);
  return 0;
}
