/*
 * Feeds hand-written answer bodies of both backend kinds to AnswerParser and compares the reported
 * events, in order, with tables of expected ones. The common path is parse_lines, which cuts a
 * body into pieces, feeds them to one parser with a fresh Recorder and then calls finish, so a
 * test sees the events of the reading and of its end as one list. Tests about the result of feed
 * or the remembered service error drive the parser themselves. Where the question is whether a
 * record is accepted at all, the record parsers are called directly. The last tests compare the
 * error texts shown to the user with fixed tables.
 */
#include <gtest/gtest.h>

#include "engine/answer_records.h"
#include "engine/answer_stream.h"

namespace tovra::engine {
namespace {

// Records what the parser reports, one text per event.
struct Recorder : AnswerEvents {
  std::vector<std::string> events;
  // done() returns the opposite of this, and a false return makes feed stop. Left at false, the
  // parser reads on past the end marker, so a test can see what happens to later lines.
  bool stop_at_done = false;
  bool thinking(std::string text) override {
    events.push_back("think:" + text);
    return true;
  }
  bool token(std::string text) override {
    events.push_back("token:" + text);
    return true;
  }
  bool done() override {
    events.push_back("done");
    return !stop_at_done;
  }
};

// The events of a whole body fed in pieces of `piece` bytes, the answer's end included.
std::vector<std::string> parse_lines(BackendKind kind, const std::string& body,
                                     std::size_t piece = 0) {
  // One parser has to live through all pieces, because a line or a character begun in one piece is
  // completed in a later one.
  AnswerParser parser(kind);
  Recorder recorder;
  // Zero stands for the whole body in one piece. With an empty body the step stays zero, but the
  // loop below then never runs.
  if (piece == 0) piece = body.size();
  // substr shortens the last piece by itself: 12 bytes in pieces of 5 are fed as 5, 5 and 2.
  for (std::size_t at = 0; at < body.size(); at += piece)
    parser.feed(std::string_view(body).substr(at, piece), recorder);
  // Without this call a first surrogate half at the very end of a text would stay held back and
  // its U+FFFD would be missing from the events.
  parser.finish(recorder);
  return recorder.events;
}

std::string sse_content(const std::string& json_text) {
  return R"(data: {"choices":[{"delta":{"content":")" + json_text + "\"}}]}\n";
}
std::string sse_reasoning(const std::string& json_text) {
  return R"(data: {"choices":[{"delta":{"reasoning":")" + json_text + "\"}}]}\n";
}
std::string ollama_content(const std::string& json_text) {
  return R"({"message":{"content":")" + json_text + "\"}}\n";
}

// The pair is decoded as 0x10000 + (0xd83d - 0xd800) * 0x400 + (0xde00 - 0xdc00), which gives
// 0x1f600. The same sum with d83e and dd14 gives 0x1f914 for the next constant.
const std::string kGrin = "\xf0\x9f\x98\x80";     // U+1F600, \ud83d\ude00
const std::string kThinker = "\xf0\x9f\xa4\x94";  // U+1F914, \ud83e\udd14
const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD

using Events = std::vector<std::string>;

// The space after the colon is optional and white space around the line is dropped, a no-break
// space included, but "data" and "[DONE]" must match in case. A reasoning member that is not null
// hides reasoning_content even when it is empty and whichever comes first. All choices of a record
// are read in order, and those without a delta are passed over.
TEST(SseLines, FollowTheDataLineRules) {
  struct Case {
    std::string line;
    // Stays empty both for lines that are ignored and for lines that fail to parse: neither
    // reports anything to the receiver.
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
  // The line feed is added here because a line without one is never parsed.
  for (const auto& c : cases)
    EXPECT_EQ(parse_lines(BackendKind::OpenAICompatible, c.line + "\n"), c.events) << c.line;
}

// The "a" before the bad byte must not come through either: the line is checked as a whole, not
// repaired or cut at the fault.
TEST(SseLines, InvalidUtf8DropsTheWholeLine) {
  EXPECT_EQ(parse_lines(BackendKind::OpenAICompatible,
                        "data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\"}}]}\n"),
            Events{});
}

// A member the parser reads may appear once and must have its expected type, while unknown members
// may hold anything and may repeat. One bad element rejects the whole record: a valid first choice
// does not survive a second one whose delta is 1. Anything but white space after the closing brace
// also rejects it.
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
      {R"({"choices":[{"delta":{"content":"\ud800"}}]})", true},  // a lone half reads as U+FFFD
      {R"({"choices":[{"delta":{"content":"\ud800"}},{"delta":1}]})", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_openai_stream_chunk(c.json).has_value(), c.parses) << c.json;
  auto chunk = parse_openai_stream_chunk(R"({"choices":[{"delta":{"content":"\u00e9\n"}}]})");
  // Has to be an ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->choices.at(0).delta->content, "\xc3\xa9\n");
}

// The order of events is fixed by the parser, not by the record: the first case lists content
// before thinking, yet thinking is reported first and done last. A wrong type or a repeated known
// member drops the whole record, so the "a" beside a doubled done is lost too. Lines here are bare
// JSON, and a "data:" prefix makes them invalid.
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

// Pieces of one byte also cut through the two bytes of the accented letter and the three of the
// euro sign, so UTF-8 can be checked only once the line is complete.
TEST(AnswerParser, ALineSplitAtEveryByteIsParsedOnceAtItsLineFeed) {
  // The last line has no line feed. Its "unfinished" must not be reported, not even by the finish
  // call in parse_lines.
  const std::string body =
      ": ping\r\n\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"h\xc3\xa9\xe2\x82\xac\"}}]}\r\n"
      "\r\ndata: [DONE]\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"after\"}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"unfinished\"}}]}";
  // "after" is expected because the recorder lets the parser go on past the end marker.
  const Events expected{"token:h\xc3\xa9\xe2\x82\xac", "done", "token:after"};
  // The piece sizes drift across line ends and escapes at different places, and 0 gives the uncut
  // body for comparison.
  for (std::size_t piece : {1, 2, 3, 7, 64, 0})
    EXPECT_EQ(parse_lines(BackendKind::OpenAICompatible, body, piece), expected) << piece;
}

// Both lines arrive in one feed, so the parser must leave the loop over its lines as soon as
// done() returns false and leave "late" unreported.
TEST(AnswerParser, StopsAtTheEndMarkerWhenAsked) {
  AnswerParser parser(BackendKind::OpenAICompatible);
  Recorder recorder;
  recorder.stop_at_done = true;
  EXPECT_EQ(parser.feed("data: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}\n",
                        recorder),
            AnswerParser::Feed::stopped);
  EXPECT_EQ(recorder.events, Events{"done"});
}

TEST(AnswerParser, JoinsACharacterSplitBetweenTwoPiecesOfOneText) {
  struct Case {
    BackendKind kind;
    std::string body;
    // The order of the halves matters: in the last case the second half comes first, so it is
    // replaced at once, and the first half after it is replaced when the answer ends.
    Events events;
  } cases[] = {
      {BackendKind::OpenAICompatible,
       sse_content("ab\\ud83d") + sse_content("\\ude00cd"),
       {"token:ab", "token:" + kGrin + "cd"}},
      {BackendKind::OpenAICompatible,
       sse_content("\\ud83d") + sse_content("\\ude00"),
       {"token:" + kGrin}},
      {BackendKind::OpenAICompatible, sse_content("\\ud83d\\ude00"), {"token:" + kGrin}},
      // Empty pieces in between carry nothing and break nothing.
      {BackendKind::OpenAICompatible,
       sse_content("a\\ud83d") + sse_content("") + sse_reasoning("") + sse_content("\\ude00"),
       {"token:a", "token:" + kGrin}},
      // Halves without a partner become U+FFFD, and the rest of their text stays.
      {BackendKind::OpenAICompatible,
       sse_content("a\\ud83d") + sse_content("b"),
       {"token:a", "token:" + kReplacement + "b"}},
      {BackendKind::OpenAICompatible, sse_content("\\ude00a"), {"token:" + kReplacement + "a"}},
      {BackendKind::OpenAICompatible,
       sse_content("a\\ud83dx\\ude00b"),
       {"token:a" + kReplacement + "x" + kReplacement + "b"}},
      {BackendKind::OpenAICompatible,
       sse_content("a\\ud83d"),
       {"token:a", "token:" + kReplacement}},
      {BackendKind::OpenAICompatible,
       sse_content("a\\ud83d") + "data: [DONE]\n",
       {"token:a", "token:" + kReplacement, "done"}},
      // Answer and reasoning are two texts, each joined on its own.
      {BackendKind::OpenAICompatible,
       sse_reasoning("r\\ud83d") + sse_content("c\\ud83e") + sse_reasoning("\\ude00") +
           sse_content("\\udd14"),
       {"think:r", "token:c", "think:" + kGrin, "token:" + kThinker}},
      {BackendKind::OpenAICompatible,
       R"(data: {"choices":[{"delta":{"reasoning":"r","content":"\ud83d"}}]})"
       "\n" +
           sse_content("\\ude00"),
       {"think:r", "token:" + kGrin}},
      {BackendKind::Ollama,
       ollama_content("a\\ud83d") +
           R"({"message":{"thinking":"t\ud83e"}})"
           "\n"
           R"({"message":{"thinking":"\udd14","content":"\ude00"},"done":true})"
           "\n",
       {"token:a", "think:t", "think:" + kThinker, "token:" + kGrin, "done"}},
      {BackendKind::Ollama,
       ollama_content("\\ude00") + ollama_content("\\ud83d"),
       {"token:" + kReplacement, "token:" + kReplacement}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_lines(c.kind, c.body), c.events) << c.body;
    // Five bytes are fewer than the six characters of an escape, so each escape is itself cut
    // somewhere. How the bytes are framed must not change which texts are joined.
    EXPECT_EQ(parse_lines(c.kind, c.body, 5), c.events) << c.body;
  }
}

// A later error replaces an earlier one, answer text leaves it in place and an end marker clears
// it. The shape depends on the kind: an object with a message for OpenAICompatible, a plain string
// for Ollama, and the other shape is not remembered. A code that is not a number is left out while
// its message is kept.
TEST(AnswerParser, RemembersTheServicesErrorUntilAnEndMarker) {
  const std::string error = R"(data: {"error":{"message":"upstream failed","code":502}})"
                            "\n";
  const std::string text = sse_content("a");
  const ServiceError upstream{"upstream failed", 502};
  struct Case {
    BackendKind kind;
    std::string body;
    std::optional<ServiceError> remembered;
  } cases[] = {
      {BackendKind::OpenAICompatible, text + error, upstream},
      {BackendKind::OpenAICompatible, error + text, upstream},
      {BackendKind::OpenAICompatible, error + "data: [DONE]\n", std::nullopt},
      {BackendKind::OpenAICompatible,
       R"(data: {"error":{"message":"first"}})"
       "\n" +
           error,
       upstream},
      {BackendKind::OpenAICompatible,
       R"(data: {"error":{"message":"m","code":"busy"}})"
       "\n",
       ServiceError{"m", std::nullopt}},
      {BackendKind::OpenAICompatible,
       R"(data: {"error":"bare text"})"
       "\n",
       std::nullopt},
      {BackendKind::OpenAICompatible,
       R"({"error":{"message":"not a data line"}})"
       "\n",
       std::nullopt},
      {BackendKind::Ollama,
       R"({"error":"model crashed"})"
       "\n",
       ServiceError{"model crashed", std::nullopt}},
      {BackendKind::Ollama,
       R"({"error":"x"})"
       "\n"
       R"({"done":true})"
       "\n",
       std::nullopt},
      {BackendKind::Ollama,
       R"({"error":{"message":"object"}})"
       "\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    AnswerParser parser(c.kind);
    Recorder recorder;
    // finish is not called: the error must be known as soon as its line has been read.
    parser.feed(c.body, recorder);
    EXPECT_EQ(parser.service_error(), c.remembered) << c.body;
  }
}

// A line of exactly the limit is still accepted and its line feed does not count towards the
// length. One byte more ends the reading.
TEST(AnswerParser, ALineLongerThanTheLimitEndsTheReading) {
  struct Case {
    std::size_t length;
    bool line_feed;
    AnswerParser::Feed feed;
  } cases[] = {
      {kAnswerLineLimit, true, AnswerParser::Feed::more},
      {kAnswerLineLimit, false, AnswerParser::Feed::more},
      {kAnswerLineLimit + 1, true, AnswerParser::Feed::line_too_long},
      {kAnswerLineLimit + 1, false, AnswerParser::Feed::line_too_long},
  };
  for (const auto& c : cases) {
    AnswerParser parser(BackendKind::OpenAICompatible);
    Recorder recorder;
    // The content is no data line and would be ignored, so only its length can decide the result.
    const std::string line(c.length, 'x');
    // The line arrives in frames, as from a service that never ends it.
    AnswerParser::Feed feed = AnswerParser::Feed::more;
    // Stops at the first result other than more, so an overlong line must be reported while it is
    // still growing, before any line feed.
    for (std::size_t at = 0; at < line.size() && feed == AnswerParser::Feed::more; at += 1 << 20)
      feed = parser.feed(std::string_view(line).substr(at, 1 << 20), recorder);
    // Skipped once the line was refused, so that this call cannot overwrite the result under test.
    if (c.line_feed && feed == AnswerParser::Feed::more) feed = parser.feed("\n", recorder);
    EXPECT_EQ(feed, c.feed) << c.length << " " << c.line_feed;
  }
}

TEST(AnswerRecords, NestingPastTheLimitRejectsTheRecord) {
  // The outer object is the first level, which leaves depth - 1 for the arrays: nested(4) puts
  // three brackets inside the braces. Unknown members count as well, since the depth is built up
  // in "x".
  const auto nested = [](std::size_t depth) {
    return R"({"choices":[{"delta":{"content":"a"}}],"x":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(parse_openai_stream_chunk(nested(kJsonDepthLimit)));
  EXPECT_FALSE(parse_openai_stream_chunk(nested(kJsonDepthLimit + 1)));
  // Far past the limit the parser must still answer with no value instead of following the nesting
  // down.
  EXPECT_FALSE(parse_openai_stream_chunk(nested(100000)));
  const std::string deep_ollama = R"({"x":)" + std::string(100000, '[') + "]}";
  EXPECT_FALSE(parse_ollama_chat_response(deep_ollama));
}

// The code picks the kind and the first line, and the service's own message, trimmed, becomes the
// second. Code 429 with "slow down" gives "Rate limited" above "slow down". A blank message falls
// back to the standard second line of that status, and an unlisted code such as 7 gets the general
// headline without its number.
TEST(ErrorTexts, ServiceReportsKeepTheHeadlineOfTheirCode) {
  struct Case {
    BackendKind kind;
    ServiceError error;
    StreamError text;
  } cases[] = {
      {BackendKind::OpenAICompatible,
       {"  Provider returned error\n", 502},
       {StreamErrorKind::Other, "Something went wrong\nProvider returned error"}},
      {BackendKind::OpenAICompatible,
       {"slow down", 429},
       {StreamErrorKind::Other, "Rate limited\nslow down"}},
      {BackendKind::OpenAICompatible,
       {"no such model", 404},
       {StreamErrorKind::ModelNotFound, "Model not found\nno such model"}},
      {BackendKind::OpenAICompatible,
       {"bad key", 401},
       {StreamErrorKind::Other, "Authentication failed\nbad key"}},
      {BackendKind::OpenAICompatible,
       {"failed to decode", std::nullopt},
       {StreamErrorKind::Other, "Something went wrong\nfailed to decode"}},
      {BackendKind::OpenAICompatible,
       {"odd code", 7},
       {StreamErrorKind::Other, "Something went wrong\nodd code"}},
      {BackendKind::OpenAICompatible,
       {" ", 429},
       {StreamErrorKind::Other, "Rate limited\nOpenRouter rejected this request."}},
      {BackendKind::OpenAICompatible,
       {"", std::nullopt},
       {StreamErrorKind::Other, "Something went wrong\nThe service reported an error."}},
      {BackendKind::Ollama,
       {"model crashed", std::nullopt},
       {StreamErrorKind::Other, "Something went wrong\nmodel crashed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(service_error_text(c.kind, c.error), c.text);
}

// Failing to connect and timing out both count as NotRunning, other transport failures as Other. A
// status without its own text shows its number, as "HTTP 302". The two backends differ: 401 has a
// text of its own only for the provider, and the 404 text for Ollama builds a pull command from
// the model name.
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
