/*
 * Checks the conversion between JSON and the record types in both directions: incoming message
 * payloads are read leniently about extra keys but strictly about types, and stored records are
 * written with a fixed key order. Image paths change form on the way in, from a JSON array to its
 * text, and go out again as that text.
 */
#include "store/records.h"

#include <gtest/gtest.h>

namespace tovra::store {
namespace {

TEST(PayloadsFromJson, ReadsKnownKeysAndTreatsNullAsAbsent) {
  // The camel-case "quotedText" comes after "quoted_text" and must not replace it; unknown keys
  // are skipped, not refused.
  auto payloads = payloads_from_json(Json::parse(R"([
    {"role":"user","content":"hi","quoted_text":"q","image_paths":["/a.jpg"],
     "thinking_content":null,"extra":5,"quotedText":"ignored"},
    {"content":"c","role":"assistant","image_paths":null}
  ])"));
  ASSERT_TRUE(payloads) << payloads.error();
  ASSERT_EQ(payloads->size(), 2u);
  const auto& first = (*payloads)[0];
  EXPECT_EQ(first.role, "user");
  EXPECT_EQ(first.quoted_text, "q");
  // The array is kept as compact JSON text, not as a list of strings.
  EXPECT_EQ(first.image_paths, R"(["/a.jpg"])");
  EXPECT_EQ(first.thinking_content, std::nullopt);
  EXPECT_EQ((*payloads)[1].image_paths, std::nullopt);
}

TEST(PayloadsFromJson, NamesTheFieldThatIsMissingOrMistyped) {
  struct Case {
    const char* json;
    const char* reason;
  } cases[] = {
      {.json = R"([{"content":"c"}])", .reason = "missing field `role`"},
      {.json = R"([{"role":"user"}])", .reason = "missing field `content`"},
      {.json = R"([{"role":null,"content":"c"}])",
       .reason = "invalid type: null, expected a string"},
      {.json = R"([{"role":"user","content":7}])",
       .reason = "invalid type: number `7`, expected a string"},
      {.json = R"([{"role":"user","content":"c","image_paths":"/a.jpg"}])",
       .reason = "invalid type: string \"/a.jpg\", expected a sequence"},
      {.json = R"([{"role":"user","content":"c","image_paths":[1]}])",
       .reason = "invalid type: number `1`, expected a string"},
      {.json = R"([{"role":"user","content":"c","quoted_text":false}])",
       .reason = "invalid type: boolean `false`, expected a string"},
  };
  // A required key that is absent is reported by name, while one present as null is a type error.
  // For optional fields null is fine, but a wrong type such as false still fails the whole list.
  for (const auto& c : cases) {
    auto payloads = payloads_from_json(Json::parse(c.json));
    ASSERT_FALSE(payloads) << c.json;
    EXPECT_EQ(payloads.error(), c.reason) << c.json;
  }
}

TEST(RecordJson, KeysInOrderWithNullsWritten) {
  // image_paths already holds JSON text, so it is written as a quoted string with escaped quotes,
  // not as a nested array.
  StoredMessage message{"m", "user", "hi", std::nullopt, "[\"/a.jpg\"]", std::nullopt, 42};
  EXPECT_EQ(to_json_text(to_json(message)),
            R"({"id":"m","role":"user","content":"hi","quoted_text":null,)"
            R"("image_paths":"[\"/a.jpg\"]","thinking_content":null,"created_at":42})");
  ConversationSummary summary{"c", std::nullopt, "model", -5, 3};
  EXPECT_EQ(to_json_text(to_json(summary)),
            R"({"id":"c","title":null,"model":"model","updated_at":-5,"message_count":3})");
  EXPECT_EQ(to_json_text(save_conversation_response("c")), R"({"conversation_id":"c"})");
}

}  // namespace
}  // namespace tovra::store
