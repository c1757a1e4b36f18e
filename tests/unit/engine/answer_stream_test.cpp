// The answer's lines and events (AnswerParser) and the texts of its failures.
#include "engine/answer_stream.h"

#include <gtest/gtest.h>

#include "answer_fixtures.h"

namespace tovra::engine {
namespace {

// Records what the parser reports, one text per event.
struct Recorder : AnswerEvents {
  std::vector<std::string> events;
  // Makes done() return false, which tells the parser to stop reading at the end marker.
  bool stop_at_done = false;
  // Returning true lets the parser go on; this recorder never stops it from here or from token().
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
  // Asked before each line and inside long ones: true from the `stop_at_ask`-th question on.
  std::size_t asked = 0;
  // While this is empty the questions are not even counted. With 2, the first question gets false,
  // and the second and all later ones get true.
  std::optional<std::size_t> stop_at_ask;
  // The count goes up before the comparison, so questions are numbered from 1.
  bool stopping() override { return stop_at_ask && ++asked >= *stop_at_ask; }
};

// The events of a whole body fed in pieces of `piece` bytes, the answer's end included.
std::vector<std::string> parse_lines(BackendKind kind, const std::string& body,
                                     std::size_t piece = 0) {
  AnswerParser parser(kind);
  Recorder recorder;
  // A piece size of 0 means the whole body at once. An empty body leaves it at 0, but then the
  // loop does not run at all.
  if (piece == 0) piece = body.size();
  for (std::size_t at = 0; at < body.size(); at += piece)
    parser.feed(std::string_view(body).substr(at, piece), recorder);
  // Needed for text the parser still holds back, such as half a character waiting for its partner.
  parser.finish(recorder);
  return recorder.events;
}

std::string sse_content(const std::string& json_text) {
  return R"(data: {"choices":[{"delta":{"content":")" + json_text + "\"}}]}\n";
}
std::string sse_reasoning(const std::string& json_text) {
  return R"(data: {"choices":[{"delta":{"reasoning":")" + json_text + "\"}}]}\n";
}
// Ollama sends one bare JSON object per line, without the "data:" prefix of the server-sent events
// above.
std::string ollama_content(const std::string& json_text) {
  return R"({"message":{"content":")" + json_text + "\"}}\n";
}

// The halves come from subtracting 0x10000: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D800
// + 3D = D83D and whose lower ten bits 0x200 give DC00 + 200 = DE00.
const std::string kGrin = "\xf0\x9f\x98\x80";     // U+1F600, \ud83d\ude00
// Its first half differs from that of kGrin, so a test that mixes up the halves of two texts
// cannot pass by accident.
const std::string kThinker = "\xf0\x9f\xa4\x94";  // U+1F914, \ud83e\udd14
const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD

using Events = std::vector<std::string>;
using test::many_members;

// Only lines starting with "data:" in lower case count; the space after it is optional, and white
// space around the line is trimmed, a no-break space and a carriage return included. The end
// marker must read [DONE] exactly. "reasoning" wins over "reasoning_content" wherever it stands in
// the object, even when it is an empty string, and only null or absence lets the other through.
// Empty texts produce no event, while a single space is a token.
TEST(SseLines, FollowTheDataLineRules) {
  struct Case {
    std::string line;
    // An empty list means that the line is passed over without any event, not that reading fails.
    Events events;
  } cases[] = {
      {.line = R"(data: {"choices":[{"delta":{"content":"a"}}]})", .events = {"token:a"}},
      {.line = R"(data:{"choices":[{"delta":{"content":"a"}}]})", .events = {"token:a"}},
      {.line = "\xc2\xa0"
               R"(data: {"choices":[{"delta":{"content":"a"}}]} )"
               "\r",
       .events = {"token:a"}},
      {.line = R"(Data: {"choices":[{"delta":{"content":"a"}}]})", .events = {}},
      {.line = R"(: comment)", .events = {}},
      {.line = R"(event: message)", .events = {}},
      {.line = R"(data: [DONE])", .events = {"done"}},
      {.line = R"(data:   [DONE]  )", .events = {"done"}},
      {.line = R"(data: [done])", .events = {}},
      {.line = R"(data: {"error":{"message":"overloaded"}})", .events = {}},
      {.line = R"(data: {"choices":[{"delta":{"content":" "}}]})", .events = {"token: "}},
      {.line = R"(data: {"choices":[{"delta":{"content":""}}]})", .events = {}},
      {.line = R"(data: {"choices":[{"delta":{"reasoning":"r","content":"c"}}]})",
       .events = {"think:r", "token:c"}},
      {.line = R"(data: {"choices":[{"delta":{"reasoning":"","reasoning_content":"x"}}]})",
       .events = {}},
      {.line = R"(data: {"choices":[{"delta":{"reasoning":null,"reasoning_content":"x"}}]})",
       .events = {"think:x"}},
      {.line = R"(data: {"choices":[{"delta":{"reasoning_content":"x","reasoning":"y"}}]})",
       .events = {"think:y"}},
      {.line =
           R"(data: {"choices":[{"delta":{"content":"1"}},{"delta":null},{},{"delta":{"content":"2"}}]})",
       .events = {"token:1", "token:2"}},
      {.line = R"(data: {"choices":[]})", .events = {}},
      {.line = "data: \xff", .events = {}},
  };
  // The line feed is added here because the parser handles a line only once its line feed has
  // arrived.
  for (const auto& c : cases)
    EXPECT_EQ(parse_lines(BackendKind::OpenAICompatible, c.line + "\n"), c.events) << c.line;
}

// The byte FF never occurs in UTF-8. The valid "a" in front of it must not be reported either,
// since the line is refused as a whole.
TEST(SseLines, InvalidUtf8DropsTheWholeLine) {
  EXPECT_EQ(parse_lines(BackendKind::OpenAICompatible,
                        "data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\"}}]}\n"),
            Events{});
}

// Thinking is reported before content whatever their order in the object, and the end comes last.
// "done" must be a boolean: null, a string or a repeated member rejects the record, so the row
// with "done" twice loses its content "a" too. A null message is accepted and carries nothing.
TEST(OllamaLines, ThinkingBeforeContentThenDone) {
  struct Case {
    std::string line;
    Events events;
  } cases[] = {
      {.line = R"({"message":{"role":"assistant","content":"a","thinking":"t"},"done":false})",
       .events = {"think:t", "token:a"}},
      {.line = R"({"message":{"content":"","thinking":""},"done":true})", .events = {"done"}},
      {.line = R"({"done":true,"total_duration":5})", .events = {"done"}},
      {.line = R"({"message":null})", .events = {}},
      {.line = R"({"done":"yes"})", .events = {}},
      {.line = R"({"done":null})", .events = {}},
      {.line = R"({"message":{"content":"a"},"done":true,"done":true})", .events = {}},
      {.line = R"({"message":{"content":1}})", .events = {}},
      {.line = R"(data: {"done":true})", .events = {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lines(BackendKind::Ollama, c.line + "\n"), c.events);
}

TEST(AnswerParser, ALineSplitAtEveryByteIsParsedOnceAtItsLineFeed) {
  // Mixes comments, blank lines, both kinds of line ending and characters of two and three bytes.
  // The last line has no line feed and is therefore never reported, not even by finish.
  const std::string body =
      ": ping\r\n\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"h\xc3\xa9\xe2\x82\xac\"}}]}\r\n"
      "\r\ndata: [DONE]\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"after\"}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"unfinished\"}}]}";
  // "after" follows the end marker and still arrives, because the recorder's done() lets the
  // parser continue.
  const Events expected{"token:h\xc3\xa9\xe2\x82\xac", "done", "token:after"};
  // Pieces of one byte cut every character and every carriage return and line feed pair apart. The
  // last size, 0, feeds the body whole, and the events must be the same for all sizes.
  for (std::size_t piece : {1, 2, 3, 7, 64, 0})
    EXPECT_EQ(parse_lines(BackendKind::OpenAICompatible, body, piece), expected) << piece;
}

// Both lines arrive in one call, so the parser has to give up the rest of a buffer it already
// holds once done() returns false.
TEST(AnswerParser, StopsAtTheEndMarkerWhenAsked) {
  AnswerParser parser(BackendKind::OpenAICompatible);
  Recorder recorder;
  recorder.stop_at_done = true;
  EXPECT_EQ(parser.feed("data: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}\n",
                        recorder),
            AnswerParser::Feed::stopped);
  EXPECT_EQ(recorder.events, Events{"done"});
}

// The parser asks whether to stop before each line and again while working through a long one.
// With the second question answered by true, the first body stops after "a" and the others stop
// inside their only line. Those lines carry 100000 extra members, a little over a megabyte, so
// that a second question is certain to come before the line is finished.
TEST(AnswerParser, StopsBeforeTheNextLineOrInsideALongOneWhenTheRunIsStopping) {
  // The useful member stands last in the long line, so any event for it would show that the line
  // was read to its end.
  const std::string late = R"("choices":[{"delta":{"content":"late"}}])";
  struct Case {
    const char* name;
    BackendKind kind;
    std::string body;
    // The number of the first question that is answered with true.
    std::size_t stop_at_ask;
    Events events;
  } cases[] = {
      {.name = "between lines, the end marker after them",
       .kind = BackendKind::OpenAICompatible,
       .body = sse_content("a") + sse_content("b") + "data: [DONE]\n",
       .stop_at_ask = 2,
       .events = {"token:a"}},
      {.name = "inside a long record",
       .kind = BackendKind::OpenAICompatible,
       .body = "data: " + many_members(100000, late) + "\n",
       .stop_at_ask = 2,
       .events = {}},
      {.name = "inside a long line that is no record, before its error is read",
       .kind = BackendKind::OpenAICompatible,
       .body = "data: " + many_members(100000, R"("error":{"message":"m"})") + "\n",
       .stop_at_ask = 2,
       .events = {}},
      {.name = "inside a long Ollama record",
       .kind = BackendKind::Ollama,
       .body = many_members(100000, R"("message":{"content":"late"},"done":true)") + "\n",
       .stop_at_ask = 2,
       .events = {}},
  };
  for (const auto& c : cases) {
    AnswerParser parser(c.kind);
    Recorder recorder;
    recorder.stop_at_ask = c.stop_at_ask;
    EXPECT_EQ(parser.feed(c.body, recorder), AnswerParser::Feed::stopped) << c.name;
    EXPECT_EQ(recorder.events, c.events) << c.name;
    // Holds for the row with an error in its line too: stopping in the middle must not leave an
    // error behind that was never fully read.
    EXPECT_FALSE(parser.service_error()) << c.name;
  }
  // Never stopping, the same long lines are read whole.
  EXPECT_EQ(
      parse_lines(BackendKind::OpenAICompatible, "data: " + many_members(100000, late) + "\n"),
      Events{"token:late"});
}

// A first half at the end of a text is held back until the next non-empty piece of the same text.
// "ab" plus D83D reports "ab" at once, and DE00 plus "cd" then gives the whole character and "cd".
// If the next piece does not begin with a second half, U+FFFD is put in front of it. At the end
// marker or in finish a half still waiting is reported as U+FFFD, before "done". Answer and
// reasoning each keep their own half.
TEST(AnswerParser, JoinsACharacterSplitBetweenTwoPiecesOfOneText) {
  struct Case {
    BackendKind kind;
    std::string body;
    // A piece consisting only of a first half adds no event of its own, so no empty token appears
    // in these lists.
    Events events;
  } cases[] = {
      {.kind = BackendKind::OpenAICompatible,
       .body = sse_content("ab\\ud83d") + sse_content("\\ude00cd"),
       .events = {"token:ab", "token:" + kGrin + "cd"}},
      {.kind = BackendKind::OpenAICompatible,
       .body = sse_content("\\ud83d") + sse_content("\\ude00"),
       .events = {"token:" + kGrin}},
      {.kind = BackendKind::OpenAICompatible,
       .body = sse_content("\\ud83d\\ude00"),
       .events = {"token:" + kGrin}},
      // Empty pieces in between carry nothing and break nothing.
      {.kind = BackendKind::OpenAICompatible,
       .body =
           sse_content("a\\ud83d") + sse_content("") + sse_reasoning("") + sse_content("\\ude00"),
       .events = {"token:a", "token:" + kGrin}},
      // Halves without a partner become U+FFFD, and the rest of their text stays.
      {.kind = BackendKind::OpenAICompatible,
       .body = sse_content("a\\ud83d") + sse_content("b"),
       .events = {"token:a", "token:" + kReplacement + "b"}},
      {.kind = BackendKind::OpenAICompatible,
       .body = sse_content("\\ude00a"),
       .events = {"token:" + kReplacement + "a"}},
      {.kind = BackendKind::OpenAICompatible,
       .body = sse_content("a\\ud83dx\\ude00b"),
       .events = {"token:a" + kReplacement + "x" + kReplacement + "b"}},
      {.kind = BackendKind::OpenAICompatible,
       .body = sse_content("a\\ud83d"),
       .events = {"token:a", "token:" + kReplacement}},
      {.kind = BackendKind::OpenAICompatible,
       .body = sse_content("a\\ud83d") + "data: [DONE]\n",
       .events = {"token:a", "token:" + kReplacement, "done"}},
      // Answer and reasoning are two texts, each joined on its own.
      {.kind = BackendKind::OpenAICompatible,
       .body = sse_reasoning("r\\ud83d") + sse_content("c\\ud83e") + sse_reasoning("\\ude00") +
               sse_content("\\udd14"),
       .events = {"think:r", "token:c", "think:" + kGrin, "token:" + kThinker}},
      {.kind = BackendKind::OpenAICompatible,
       .body = R"(data: {"choices":[{"delta":{"reasoning":"r","content":"\ud83d"}}]})"
               "\n" +
               sse_content("\\ude00"),
       .events = {"think:r", "token:" + kGrin}},
      {.kind = BackendKind::Ollama,
       .body = ollama_content("a\\ud83d") +
               R"({"message":{"thinking":"t\ud83e"}})"
               "\n"
               R"({"message":{"thinking":"\udd14","content":"\ude00"},"done":true})"
               "\n",
       .events = {"token:a", "think:t", "think:" + kThinker, "token:" + kGrin, "done"}},
      {.kind = BackendKind::Ollama,
       .body = ollama_content("\\ude00") + ollama_content("\\ud83d"),
       .events = {"token:" + kReplacement, "token:" + kReplacement}},
  };
  for (const auto& c : cases) {
    // The whole body first, where the halves are split only between records.
    EXPECT_EQ(parse_lines(c.kind, c.body), c.events) << c.body;
    // An escape is six bytes long, so pieces of five cut every one of them somewhere. The events
    // must not depend on how the bytes arrive.
    EXPECT_EQ(parse_lines(c.kind, c.body, 5), c.events) << c.body;
  }
}

// The newest error wins and ordinary text does not clear it, whether it comes before or after; the
// end marker does, since the answer then counts as complete. The two services differ in form: an
// OpenAI-compatible error must be an object with a message, an Ollama error must be a bare string,
// and each ignores the other's form.
TEST(AnswerParser, RemembersTheServicesErrorUntilAnEndMarker) {
  const std::string error = R"(data: {"error":{"message":"upstream failed","code":502}})"
                            "\n";
  const std::string text = sse_content("a");
  const ServiceError upstream{"upstream failed", 502};
  struct Case {
    BackendKind kind;
    std::string body;
    // What service_error() must return once the body has been fed, empty if nothing is to be
    // remembered.
    std::optional<ServiceError> remembered;
  } cases[] = {
      {.kind = BackendKind::OpenAICompatible, .body = text + error, .remembered = upstream},
      {.kind = BackendKind::OpenAICompatible, .body = error + text, .remembered = upstream},
      {.kind = BackendKind::OpenAICompatible,
       .body = error + "data: [DONE]\n",
       .remembered = std::nullopt},
      {.kind = BackendKind::OpenAICompatible,
       .body = R"(data: {"error":{"message":"first"}})"
               "\n" +
               error,
       .remembered = upstream},
      {.kind = BackendKind::OpenAICompatible,
       .body = R"(data: {"error":{"message":"m","code":"busy"}})"
               "\n",
       .remembered = ServiceError{"m", std::nullopt}},
      {.kind = BackendKind::OpenAICompatible,
       .body = R"(data: {"error":"bare text"})"
               "\n",
       .remembered = std::nullopt},
      {.kind = BackendKind::OpenAICompatible,
       .body = R"({"error":{"message":"not a data line"}})"
               "\n",
       .remembered = std::nullopt},
      {.kind = BackendKind::Ollama,
       .body = R"({"error":"model crashed"})"
               "\n",
       .remembered = ServiceError{"model crashed", std::nullopt}},
      {.kind = BackendKind::Ollama,
       .body = R"({"error":"x"})"
               "\n"
               R"({"done":true})"
               "\n",
       .remembered = std::nullopt},
      {.kind = BackendKind::Ollama,
       .body = R"({"error":{"message":"object"}})"
               "\n",
       .remembered = std::nullopt},
  };
  for (const auto& c : cases) {
    AnswerParser parser(c.kind);
    Recorder recorder;
    // finish is not called: the error must be available as soon as its line has been read.
    parser.feed(c.body, recorder);
    EXPECT_EQ(parser.service_error(), c.remembered) << c.body;
  }
}

// A line of exactly the limit is accepted, and one byte more ends the reading even if no line feed
// ever comes. This bounds the memory that a service can make the parser hold for one line.
TEST(AnswerParser, ALineLongerThanTheLimitEndsTheReading) {
  struct Case {
    std::size_t length;
    // Whether a line feed follows the line; it is sent separately and does not count towards the
    // limit.
    bool line_feed;
    AnswerParser::Feed feed;
  } cases[] = {
      {.length = kAnswerLineLimit, .line_feed = true, .feed = AnswerParser::Feed::more},
      {.length = kAnswerLineLimit, .line_feed = false, .feed = AnswerParser::Feed::more},
      {.length = kAnswerLineLimit + 1,
       .line_feed = true,
       .feed = AnswerParser::Feed::line_too_long},
      {.length = kAnswerLineLimit + 1,
       .line_feed = false,
       .feed = AnswerParser::Feed::line_too_long},
  };
  for (const auto& c : cases) {
    AnswerParser parser(BackendKind::OpenAICompatible);
    Recorder recorder;
    // The line has no "data:" prefix, so only its length can matter and no event is expected.
    const std::string line(c.length, 'x');
    // The line arrives in frames, as from a service that never ends it.
    AnswerParser::Feed feed = AnswerParser::Feed::more;
    // Frames are 1 << 20 = 1048576 bytes, and substr shortens the last one. The loop ends with the
    // first result other than more, so a parser that has given up is not fed again.
    for (std::size_t at = 0; at < line.size() && feed == AnswerParser::Feed::more; at += 1 << 20)
      feed = parser.feed(std::string_view(line).substr(at, 1 << 20), recorder);
    // Skipped once the line was found too long, which for the rows one byte over the limit happens
    // before the line feed.
    if (c.line_feed && feed == AnswerParser::Feed::more) feed = parser.feed("\n", recorder);
    EXPECT_EQ(feed, c.feed) << c.length << " " << c.line_feed;
  }
}

// The code picks the headline and the error kind, and the trimmed message becomes the second line.
// Codes without a headline of their own, such as 502 or 7, and a missing code fall back to
// "Something went wrong". If the message is blank after trimming, a stock sentence takes its
// place: for 429 the one used for that HTTP status, and without a code a general one.
TEST(ErrorTexts, ServiceReportsKeepTheHeadlineOfTheirCode) {
  struct Case {
    BackendKind kind;
    ServiceError error;
    // Both the kind and the full text are compared, so a 404 must also be reported as
    // ModelNotFound.
    StreamError text;
  } cases[] = {
      {.kind = BackendKind::OpenAICompatible,
       .error = {"  Provider returned error\n", 502},
       .text = {StreamErrorKind::Other, "Something went wrong\nProvider returned error"}},
      {.kind = BackendKind::OpenAICompatible,
       .error = {"slow down", 429},
       .text = {StreamErrorKind::Other, "Rate limited\nslow down"}},
      {.kind = BackendKind::OpenAICompatible,
       .error = {"no such model", 404},
       .text = {StreamErrorKind::ModelNotFound, "Model not found\nno such model"}},
      {.kind = BackendKind::OpenAICompatible,
       .error = {"bad key", 401},
       .text = {StreamErrorKind::Other, "Authentication failed\nbad key"}},
      {.kind = BackendKind::OpenAICompatible,
       .error = {"failed to decode", std::nullopt},
       .text = {StreamErrorKind::Other, "Something went wrong\nfailed to decode"}},
      {.kind = BackendKind::OpenAICompatible,
       .error = {"odd code", 7},
       .text = {StreamErrorKind::Other, "Something went wrong\nodd code"}},
      {.kind = BackendKind::OpenAICompatible,
       .error = {" ", 429},
       .text = {StreamErrorKind::Other, "Rate limited\nOpenRouter rejected this request."}},
      {.kind = BackendKind::OpenAICompatible,
       .error = {"", std::nullopt},
       .text = {StreamErrorKind::Other, "Something went wrong\nThe service reported an error."}},
      {.kind = BackendKind::Ollama,
       .error = {"model crashed", std::nullopt},
       .text = {StreamErrorKind::Other, "Something went wrong\nmodel crashed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(service_error_text(c.kind, c.error), c.text);
}

// Failing to connect and timing out are treated alike, as a service that is not running; other
// failures get the general headline. Statuses without a text of their own show their number, as
// 302 does. Ollama has no special text for 401, unlike the provider, while its 404 puts the
// model's name into the suggested command.
TEST(ErrorTexts, MatchTheirKindsAndStatuses) {
  // The second member is left empty because the expected texts depend on the kind of failure
  // alone.
  const HttpFailure connect{HttpFailureKind::connect, ""}, timeout{HttpFailureKind::timeout, ""},
      other{HttpFailureKind::other, ""};
  struct Case {
    StreamError got, want;
  } cases[] = {
      {.got = provider_error_text(connect),
       .want = {StreamErrorKind::NotRunning, "Provider is unreachable\nCheck TOVRA_API_BASE_URL."}},
      {.got = provider_error_text(timeout),
       .want = {StreamErrorKind::NotRunning, "Provider is unreachable\nCheck TOVRA_API_BASE_URL."}},
      {.got = provider_error_text(other),
       .want = {StreamErrorKind::Other, "Something went wrong\nCould not reach OpenRouter."}},
      {.got = http_status_error_text(401),
       .want = {StreamErrorKind::Other,
                "Authentication failed\nCheck TOVRA_API_KEY and try again."}},
      {.got = http_status_error_text(404),
       .want = {StreamErrorKind::ModelNotFound,
                "Model not found\nCheck TOVRA_SUPPORTED_AI_MODELS."}},
      {.got = http_status_error_text(429),
       .want = {StreamErrorKind::Other, "Rate limited\nOpenRouter rejected this request."}},
      {.got = http_status_error_text(302),
       .want = {StreamErrorKind::Other, "Something went wrong\nHTTP 302"}},
      {.got = ollama_error_text(timeout),
       .want = {StreamErrorKind::NotRunning, "Ollama isn't running\nStart Ollama and try again."}},
      {.got = ollama_error_text(other),
       .want = {StreamErrorKind::Other, "Something went wrong\nCould not reach Ollama."}},
      {.got = ollama_status_error_text(404, "gemma"),
       .want = {StreamErrorKind::ModelNotFound,
                "Model not found\nRun: ollama pull gemma in a terminal."}},
      {.got = ollama_status_error_text(401, "gemma"),
       .want = {StreamErrorKind::Other, "Something went wrong\nHTTP 401"}},
  };
  // The rows carry no name, so the expected message identifies the one that failed.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.want.message;
}

}  // namespace
}  // namespace tovra::engine
