// The records of an answer's lines: strict where the record is known, lenient elsewhere.
#include "engine/answer_records.h"

#include <gtest/gtest.h>

#include "answer_fixtures.h"

namespace tovra::engine {
namespace {

using test::many_members;

// A chunk needs a "choices" array of objects, and members the parser knows must have the right
// type and appear once. Unknown members may hold anything and may repeat. One bad choice rejects
// the whole chunk, even after a good one, and so does text following the object.
TEST(OpenAIRecords, StrictWhereTheRecordIsKnownLenientElsewhere) {
  struct Case {
    std::string json;
    bool parses;
  } cases[] = {
      {.json = R"({"choices":[]})", .parses = true},
      {.json =
           R"({"id":"x","choices":[{"index":0,"delta":{"role":"assistant","extra":[1,{"a":2}]}}],"usage":null})",
       .parses = true},
      {.json = R"({"choices":[],"x":1,"x":2})", .parses = true},  // unknown members may repeat
      {.json = R"({})", .parses = false},
      {.json = R"({"choices":null})", .parses = false},
      {.json = R"({"choices":{}})", .parses = false},
      {.json = R"({"choices":[1]})", .parses = false},
      {.json = R"({"choices":[null]})", .parses = false},
      {.json = R"({"choices":[],"choices":[]})", .parses = false},
      {.json = R"({"choices":[{"delta":{},"delta":{}}]})", .parses = false},
      {.json = R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", .parses = false},
      {.json = R"({"choices":[{"delta":{"content":1}}]})", .parses = false},
      {.json = R"({"choices":[{"delta":"x"}]})", .parses = false},
      {.json = R"({"choices":[]} x)", .parses = false},
      {.json = R"({"choices":[]}{})", .parses = false},
      {.json = R"([{"choices":[]}])", .parses = false},
      {.json = R"("text")", .parses = false},
      // A lone half reads as U+FFFD.
      {.json = R"({"choices":[{"delta":{"content":"\ud800"}}]})", .parses = true},
      {.json = R"({"choices":[{"delta":{"content":"\ud800"}},{"delta":1}]})", .parses = false},
      {.json = "", .parses = false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_openai_stream_chunk(c.json).has_value(), c.parses) << c.json;
  // Escapes must arrive decoded. U+00E9 is 1110 1001 in binary, which UTF-8 splits into 110 00011
  // and 10 101001, the bytes C3 A9; the escaped n becomes a real line feed.
  auto chunk = parse_openai_stream_chunk(R"({"choices":[{"delta":{"content":"\u00e9\n"}}]})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->choices.at(0).delta->content, "\xc3\xa9\n");
}

// Unlike in the chunk, repeated members are allowed here and the last one counts, even if its type
// is wrong. A later "error" replaces the earlier one whole: message "a" followed by an object with
// only a code gives no error, because the messages are not merged. A code that is no integer, such
// as 5.5 or "busy", is dropped while the message stays. Only an "error" at the top level of an
// object counts.
TEST(OpenAIRecords, TheErrorObjectCountsEachMemberByItsLastValue) {
  const std::string replacement = "\xef\xbf\xbd";
  struct Case {
    std::string json;
    // Empty when the text must yield no error, which is the case whenever a usable message is
    // lacking or the JSON is rejected.
    std::optional<ServiceError> error;
  } cases[] = {
      {.json = R"({"error":{"message":"m","code":429}})", .error = ServiceError{"m", 429}},
      {.json =
           R"({"id":1,"error":{"type":"x","message":"m","extra":{"message":"inner","code":1}}})",
       .error = ServiceError{"m", std::nullopt}},
      {.json = R"({"error":{"message":"m"},"error":"later text"})", .error = std::nullopt},
      {.json = R"({"error":"text","error":{"message":"m"}})",
       .error = ServiceError{"m", std::nullopt}},
      {.json = R"({"error":{"message":"a"},"error":{"code":1}})", .error = std::nullopt},
      {.json = R"({"error":{"message":"a","message":["b"]}})", .error = std::nullopt},
      {.json = R"({"error":{"message":1,"message":"b"}})",
       .error = ServiceError{"b", std::nullopt}},
      {.json = R"({"error":{"message":"m","code":5,"code":"busy"}})",
       .error = ServiceError{"m", std::nullopt}},
      {.json = R"({"error":{"message":"m","code":5.5}})", .error = ServiceError{"m", std::nullopt}},
      {.json = R"({"error":{"message":"m","code":-3}})", .error = ServiceError{"m", -3}},
      {.json = R"({"x":{"error":{"message":"m"}}})", .error = std::nullopt},
      {.json = R"([{"error":{"message":"m"}}])", .error = std::nullopt},
      {.json = R"({"error":{"message":"m"}} x)", .error = std::nullopt},
      {.json = R"({"error":{"message":"m\ud800"}})",
       .error = ServiceError{"m" + replacement, std::nullopt}},
      {.json = many_members(100000, R"("error":{"message":"m"})"),
       .error = ServiceError{"m", std::nullopt}},
      {.json = R"({"error":{"message":"m"},"x":)" + std::string(kJsonDepthLimit, '[') +
               std::string(kJsonDepthLimit, ']') + "}",
       .error = std::nullopt},
  };
  // Prints only the start of the text, because the row with 100000 extra members is over a
  // megabyte long.
  for (const auto& c : cases)
    EXPECT_EQ(parse_openai_stream_error(c.json), c.error) << c.json.substr(0, 80);
}

TEST(AnswerRecords, NestingPastTheLimitRejectsTheRecord) {
  // Builds an otherwise valid chunk whose deepest point lies `depth` levels down. The outer object
  // is the first level, so depth - 1 arrays follow: a depth of 3 gives "x":[[]]. The depth must be
  // at least 2, or "x" would have no value.
  const auto nested = [](std::size_t depth) {
    return R"({"choices":[{"delta":{"content":"a"}}],"x":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  // The limit itself is still accepted, and one level more is refused although the content before
  // it is well formed.
  EXPECT_TRUE(parse_openai_stream_chunk(nested(kJsonDepthLimit)));
  EXPECT_FALSE(parse_openai_stream_chunk(nested(kJsonDepthLimit + 1)));
  // A depth far past the limit must also end in a plain refusal, so the nesting of the input
  // cannot decide how deep the parser goes.
  EXPECT_FALSE(parse_openai_stream_chunk(nested(100000)));
  const std::string deep_ollama = R"({"x":)" + std::string(100000, '[') + "]}";
  EXPECT_FALSE(parse_ollama_chat_response(deep_ollama));
}

}  // namespace
}  // namespace tovra::engine
