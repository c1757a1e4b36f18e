#include <gtest/gtest.h>

#include "engine/answer_records.h"
#include "engine/answer_stream.h"

namespace tovra::engine {
namespace {

// Records what the parser reports, one text per event.
struct Recorder : AnswerEvents {
  std::vector<std::string> events;
  bool stop_at_done = false;
  void thinking(std::string text) override { events.push_back("think:" + text); }
  void token(std::string text) override { events.push_back("token:" + text); }
  bool done() override {
    events.push_back("done");
    return stop_at_done;
  }
};

std::vector<std::string> parse_lines(BackendKind kind, const std::string& body,
                                     std::size_t piece = 0) {
  AnswerParser parser(kind);
  Recorder recorder;
  if (piece == 0) piece = body.size();
  for (std::size_t at = 0; at < body.size(); at += piece)
    parser.feed(std::string_view(body).substr(at, piece), recorder);
  return recorder.events;
}

using Events = std::vector<std::string>;

TEST(SseLines, FollowTheDataLineRules) {
  struct Case {
    std::string line;
    Events events;
  } cases[] = {
      {R"(data: {"choices":[{"delta":{"content":"a"}}]})", {"token:a"}},
      {R"(data:{"choices":[{"delta":{"content":"a"}}]})", {"token:a"}},
      {"\xc2\xa0"
       R"(data: {"choices":[{"delta":{"content":"a"}}]} )"
       "\r",
       {"token:a"}},
      {R"(Data: {"choices":[{"delta":{"content":"a"}}]})", {}},
      {R"(: comment)", {}},
      {R"(event: message)", {}},
      {R"(data: [DONE])", {"done"}},
      {R"(data:   [DONE]  )", {"done"}},
      {R"(data: [done])", {}},
      {R"(data: {"error":{"message":"overloaded"}})", {}},
      {R"(data: {"choices":[{"delta":{"content":" "}}]})", {"token: "}},
      {R"(data: {"choices":[{"delta":{"content":""}}]})", {}},
      {R"(data: {"choices":[{"delta":{"reasoning":"r","content":"c"}}]})", {"think:r", "token:c"}},
      {R"(data: {"choices":[{"delta":{"reasoning":"","reasoning_content":"x"}}]})", {}},
      {R"(data: {"choices":[{"delta":{"reasoning":null,"reasoning_content":"x"}}]})", {"think:x"}},
      {R"(data: {"choices":[{"delta":{"reasoning_content":"x","reasoning":"y"}}]})", {"think:y"}},
      {R"(data: {"choices":[{"delta":{"content":"1"}},{"delta":null},{},{"delta":{"content":"2"}}]})",
       {"token:1", "token:2"}},
      {R"(data: {"choices":[]})", {}},
      {"data: \xff", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_lines(BackendKind::OpenAICompatible, c.line + "\n"), c.events) << c.line;
}

TEST(SseLines, InvalidUtf8DropsTheWholeLine) {
  EXPECT_EQ(parse_lines(BackendKind::OpenAICompatible,
                        "data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\"}}]}\n"),
            Events{});
}

TEST(OpenAIRecords, StrictWhereTheRecordIsKnownLenientElsewhere) {
  struct Case {
    std::string json;
    bool parses;
  } cases[] = {
      {R"({"choices":[]})", true},
      {R"({"id":"x","choices":[{"index":0,"delta":{"role":"assistant","extra":[1,{"a":2}]}}],"usage":null})",
       true},
      {R"({"choices":[],"x":1,"x":2})", true},  // unknown members may repeat
      {R"({})", false},
      {R"({"choices":null})", false},
      {R"({"choices":{}})", false},
      {R"({"choices":[1]})", false},
      {R"({"choices":[null]})", false},
      {R"({"choices":[],"choices":[]})", false},
      {R"({"choices":[{"delta":{},"delta":{}}]})", false},
      {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", false},
      {R"({"choices":[{"delta":{"content":1}}]})", false},
      {R"({"choices":[{"delta":"x"}]})", false},
      {R"({"choices":[]} x)", false},
      {R"({"choices":[]}{})", false},
      {R"([{"choices":[]}])", false},
      {R"("text")", false},
      {R"({"choices":[{"delta":{"content":"\ud800"}}]})", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_openai_stream_chunk(c.json).has_value(), c.parses) << c.json;
  auto chunk = parse_openai_stream_chunk(R"({"choices":[{"delta":{"content":"\u00e9\n"}}]})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->choices.at(0).delta->content, "\xc3\xa9\n");
}

TEST(OllamaLines, ThinkingBeforeContentThenDone) {
  struct Case {
    std::string line;
    Events events;
  } cases[] = {
      {R"({"message":{"role":"assistant","content":"a","thinking":"t"},"done":false})",
       {"think:t", "token:a"}},
      {R"({"message":{"content":"","thinking":""},"done":true})", {"done"}},
      {R"({"done":true,"total_duration":5})", {"done"}},
      {R"({"message":null})", {}},
      {R"({"done":"yes"})", {}},
      {R"({"done":null})", {}},
      {R"({"message":{"content":"a"},"done":true,"done":true})", {}},
      {R"({"message":{"content":1}})", {}},
      {R"(data: {"done":true})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lines(BackendKind::Ollama, c.line + "\n"), c.events);
}

TEST(AnswerParser, ALineSplitAtEveryByteIsParsedOnceAtItsLineFeed) {
  const std::string body =
      ": ping\r\n\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"h\xc3\xa9\xe2\x82\xac\"}}]}\r\n"
      "\r\ndata: [DONE]\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"after\"}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"unfinished\"}}]}";
  const Events expected{"token:h\xc3\xa9\xe2\x82\xac", "done", "token:after"};
  for (std::size_t piece : {1, 2, 3, 7, 64, 0})
    EXPECT_EQ(parse_lines(BackendKind::OpenAICompatible, body, piece), expected) << piece;
}

TEST(AnswerParser, StopsAtTheEndMarkerWhenAsked) {
  AnswerParser parser(BackendKind::OpenAICompatible);
  Recorder recorder;
  recorder.stop_at_done = true;
  EXPECT_FALSE(parser.feed(
      "data: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}\n", recorder));
  EXPECT_EQ(recorder.events, Events{"done"});
}

TEST(ErrorTexts, MatchTheirKindsAndStatuses) {
  const HttpFailure connect{HttpFailureKind::connect, ""}, timeout{HttpFailureKind::timeout, ""},
      other{HttpFailureKind::other, ""};
  struct Case {
    StreamError got, want;
  } cases[] = {
      {provider_error_text(connect),
       {StreamErrorKind::NotRunning, "Provider is unreachable\nCheck TOVRA_API_BASE_URL."}},
      {provider_error_text(timeout),
       {StreamErrorKind::NotRunning, "Provider is unreachable\nCheck TOVRA_API_BASE_URL."}},
      {provider_error_text(other),
       {StreamErrorKind::Other, "Something went wrong\nCould not reach OpenRouter."}},
      {http_status_error_text(401),
       {StreamErrorKind::Other, "Authentication failed\nCheck TOVRA_API_KEY and try again."}},
      {http_status_error_text(404),
       {StreamErrorKind::ModelNotFound, "Model not found\nCheck TOVRA_SUPPORTED_AI_MODELS."}},
      {http_status_error_text(429),
       {StreamErrorKind::Other, "Rate limited\nOpenRouter rejected this request."}},
      {http_status_error_text(302), {StreamErrorKind::Other, "Something went wrong\nHTTP 302"}},
      {ollama_error_text(timeout),
       {StreamErrorKind::NotRunning, "Ollama isn't running\nStart Ollama and try again."}},
      {ollama_error_text(other),
       {StreamErrorKind::Other, "Something went wrong\nCould not reach Ollama."}},
      {ollama_status_error_text(404, "gemma"),
       {StreamErrorKind::ModelNotFound, "Model not found\nRun: ollama pull gemma in a terminal."}},
      {ollama_status_error_text(401, "gemma"),
       {StreamErrorKind::Other, "Something went wrong\nHTTP 401"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.want.message;
}

}  // namespace
}  // namespace tovra::engine
