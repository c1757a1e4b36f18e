/*
 * Checks JSON parsing at its edges: nesting depth, repeated members, and surrogate escapes that
 * lack their other half. The scan reports where such halves stand at the ends of string literals,
 * and the joiner uses the same edge type to reassemble characters split between consecutive pieces
 * of text. The joiner keeps state between calls, so the order of its checks matters.
 */
#include "util/json.h"

#include <gtest/gtest.h>

#include "util/surrogate_joiner.h"

namespace tovra {
namespace {

std::string nested(std::size_t depth) {
  // A depth of 2 gives "[[]]".
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ParseJson, RefusesNestingPastTheLimitWithAClearText) {
  const std::string too_deep = "JSON nested deeper than 512 levels";
  // Objects count towards the depth like arrays: one object around 511 arrays makes 512 levels and
  // passes, two objects around them make 513 and fail. Byte positions in errors start at one, so
  // "[1,]" fails at byte 4, the closing bracket.
  struct Case {
    std::string text;
    std::optional<std::string> error;
  } cases[] = {
      {.text = nested(kJsonDepthLimit), .error = std::nullopt},
      {.text = nested(kJsonDepthLimit + 1), .error = too_deep},
      // Refused before it is read, unbalanced or not.
      {.text = std::string(100000, '['), .error = too_deep},
      {.text = R"({"a":)" + nested(kJsonDepthLimit - 1) + "}", .error = std::nullopt},
      {.text = R"({"a":{"b":)" + nested(kJsonDepthLimit - 1) + "}}", .error = too_deep},
      // Brackets inside strings are text.
      {.text = R"(["[[[[\"{{{{"])", .error = std::nullopt},
      {.text = "[1,]", .error = "invalid JSON at byte 4"},
      {.text = "", .error = "invalid JSON at byte 1"},
      {.text = R"({"a":1} x)", .error = "invalid JSON at byte 9"},
      {.text = R"({"a":[-2.5e666666]})", .error = "invalid JSON: a number out of range"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    // Only the first 40 characters are printed, since one input is 100000 brackets long.
    EXPECT_EQ(parsed.ok(), !c.error) << c.text.substr(0, 40);
    if (c.error && !parsed) {
      EXPECT_EQ(parsed.error(), *c.error);
    }
  }
}

// {"m0":0,"m1":1,...}
std::string members(std::size_t count) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i)
    text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

// members(count) with `more` before its closing brace.
std::string with_members(std::size_t count, const std::string& more) {
  std::string text = members(count);
  // Removes the closing brace so that the extra members land inside the object; `more` must bring
  // its own leading comma.
  text.pop_back();
  return text + more + "}";
}

TEST(ParseJson, KeepsMemberOrderAndARepeatedMembersLastValueAtItsFirstPlace) {
  struct Case {
    std::string text, compact;
  } cases[] = {
      {.text = R"({"b":1,"a":2})", .compact = R"({"b":1,"a":2})"},
      {.text = R"({"a":1,"b":2,"a":3})", .compact = R"({"a":3,"b":2})"},
      {.text = R"({"a":{"x":1},"a":[{"y":2,"y":3}]})", .compact = R"({"a":[{"y":3}]})"},
      {.text = R"([{"k":1,"k":2},{"k":3}])", .compact = R"([{"k":2},{"k":3}])"},
      // Past the first members, repeats are settled when the object closes.
      {.text = with_members(3000, R"(,"m7":"again","m2000":{},"m7":["last"])"),
       .compact =
           [] {
             std::string text = members(3000);
             // The lengths cover the whole old member: "m2000":2000 is 12 characters and "m7":7 is
             // 6. The closing quote in the search text keeps "m7" from matching "m70".
             text.replace(text.find("\"m2000\":2000"), 12, "\"m2000\":{}");
             return text.replace(text.find("\"m7\":7"), 6, "\"m7\":[\"last\"]");
           }()},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_TRUE(parsed) << c.text.substr(0, 40) << ": " << parsed.error();
    EXPECT_EQ(to_json_text(*parsed), c.compact) << c.text.substr(0, 40);
  }
}

TEST(ParseJson, ReadsALoneSurrogateAsTheReplacementCharacter) {
  // U+FFFD in UTF-8.
  const std::string replacement = "\xef\xbf\xbd";
  struct Case {
    std::string text, value;
  } cases[] = {
      {.text = R"("\ud83d\ude00")", .value = "\xf0\x9f\x98\x80"},
      {.text = R"("a\ud83d")", .value = "a" + replacement},
      {.text = R"("\ude00a")", .value = replacement + "a"},
      {.text = R"("\ud83dx\ude00")", .value = replacement + "x" + replacement},
      {.text = R"("\ud83d\ud83d\ude00")", .value = replacement + "\xf0\x9f\x98\x80"},
      {.text = R"("\uDBFF\n")", .value = replacement + "\n"},
      {.text = R"("\\ud83d")", .value = "\\ud83d"},  // an escaped backslash, not an escape
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->get<std::string>(), c.value) << c.text;
  }
  // The replacement applies to member names as well as values.
  auto member = parse_json(R"({"k\udc00":["\ud800"]})");
  ASSERT_TRUE(member);
  EXPECT_EQ((*member)["k" + replacement][0], replacement);
}

TEST(ScanJson, NamesTheLiteralsThatBeginOrEndWithALoneHalf) {
  const JsonScan scan =
      scan_json(R"({"a":"x\ud83d","b":["\ude00y","\ude01\ud83e","\ud83d\ude00"]})");
  EXPECT_EQ(scan.depth, 2u);
  EXPECT_EQ(scan.lone_escapes.size(), 4u);
  // Literals: "a" 0, "x.." 1, "b" 2, then 3, 4, 5.
  const std::vector<std::pair<std::size_t, SurrogateEdges>> edges = {
      {1, {0, 0xD83D}}, {3, {0xDE00, 0}}, {4, {0xDE01, 0xD83E}}};
  // Each entry holds a literal's index, counting names as well as values, then the low half it
  // begins with and the high half it ends with, zero meaning none. Literals without a lone half at
  // either end are left out.
  EXPECT_EQ(scan.edges, edges);
}

TEST(SurrogateJoiner, JoinsHalvesAcrossPiecesAndReplacesTheRest) {
  const std::string replacement = "\xef\xbf\xbd";
  const std::string grin = "\xf0\x9f\x98\x80";
  SurrogateJoiner joiner;
  // The piece ends in a high half, so its trailing replacement character is held back until the
  // next piece shows whether the low half follows.
  EXPECT_EQ(joiner.join("a" + replacement, {0, 0xD83D}), "a");
  EXPECT_EQ(joiner.join(replacement + "b", {0xDE00, 0}), grin + "b");
  EXPECT_EQ(joiner.join(replacement, {0, 0xD83D}), "");
  // "c" does not begin with a low half, so the held one is given up and its replacement character
  // comes out first.
  EXPECT_EQ(joiner.join("c", {}), replacement + "c");
  EXPECT_EQ(joiner.join(replacement, {0xDE00, 0}), replacement);
  EXPECT_EQ(joiner.join(replacement, {0, 0xDBFF}), "");
  // The highest pair: 0x10000 + (0x3FF << 10) + 0x3FF is 0x10FFFF.
  EXPECT_EQ(joiner.join(replacement, {0xDFFF, 0}), "\xf4\x8f\xbf\xbf");  // U+10FFFF
  EXPECT_EQ(joiner.flush(), "");
  EXPECT_EQ(joiner.join(replacement, {0, 0xD800}), "");
  // At the end of the text a held half can no longer be completed, so flush returns its
  // replacement, once; the next flush is empty.
  EXPECT_EQ(joiner.flush(), replacement);
  EXPECT_EQ(joiner.flush(), "");
}

}  // namespace
}  // namespace tovra
