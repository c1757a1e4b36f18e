/*
 * Checks the rules that shape a record: the title taken from a message list, the text form of
 * image paths, whether a search string counts, millisecond timestamps and fresh ids. The tests
 * call free functions directly, without a database, so a failure points at the rule itself. The
 * two helpers at the top only build inputs for the title cases.
 */
#include "store/record_rules.h"

#include <gtest/gtest.h>

#include "store/record_identity.h"

namespace tovra::store {
namespace {

SaveMessagePayload message(std::string role, std::string content) {
  // Sets only the role and the content; the remaining fields keep their defaults.
  return SaveMessagePayload{.role = std::move(role), .content = std::move(content)};
}

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(TitleFromMessages, TakesTheFirstUserMessageTrimmedAndCut) {
  struct Case {
    const char* name;
    std::vector<SaveMessagePayload> messages;
    std::optional<std::string> title;
  } cases[] = {
      {.name = "blanks around",
       .messages = {message("user", " \t\u00a0hi\u3000\n")},
       .title = "hi"},
      {.name = "exactly 50",
       .messages = {message("user", repeat("a", 50))},
       .title = repeat("a", 50)},
      {.name = "51 cut to 50",
       .messages = {message("user", repeat("a", 50) + "b")},
       .title = repeat("a", 50) + "..."},
      {.name = "30 three-byte characters",
       .messages = {message("user", repeat("\u4e2d", 30))},
       .title = repeat("\u4e2d", 30)},
      {.name = "51 three-byte characters",
       .messages = {message("user", repeat("\u4e2d", 51))},
       .title = repeat("\u4e2d", 50) + "..."},
      {.name = "blank content", .messages = {message("user", " \n ")}, .title = ""},
      {.name = "no user message",
       .messages = {message("assistant", "hello"), message("User", "hi")},
       .title = std::nullopt},
      {.name = "empty list", .messages = {}, .title = std::nullopt},
      {.name = "assistant first",
       .messages = {message("assistant", "a"), message("user", "second"), message("user", "third")},
       .title = "second"},
  };
  // Compares optionals, so a blank user message (an empty title) stays distinct from having no
  // user message (nullopt). The role must match exactly, as "User" does not count.
  for (const auto& c : cases) EXPECT_EQ(title_from_messages(c.messages), c.title) << c.name;
}

TEST(ImagePathsText, WritesCompactArraysAndReadsThemBackLeniently) {
  using Paths = std::optional<std::vector<std::string>>;
  EXPECT_EQ(image_paths_to_json(Paths()), std::nullopt);
  // An empty list is written like an absent one, so the stored text cannot tell them apart.
  EXPECT_EQ(image_paths_to_json(Paths(std::vector<std::string>{})), std::nullopt);
  std::vector<std::string> paths = {"C:\\data\\images\\a.jpg", "/tmp/\"q\".jpg", "/t/\u00e9.jpg"};
  auto text = image_paths_to_json(paths);
  EXPECT_EQ(text, R"(["C:\\data\\images\\a.jpg","/tmp/\"q\".jpg","/t/)"
                  "\u00e9"
                  R"(.jpg"])");
  EXPECT_EQ(parse_image_paths(*text), paths);

  // One bad element drops the whole list: ["/a.jpg",1] reads as empty, not as the one good path.
  for (const char* bad : {"", "not json", "{\"a\":\"b\"}", "\"/a.jpg\"", "[\"/a.jpg\",1]",
                          "[\"/a.jpg\"] trailing", "[null]"})
    EXPECT_TRUE(parse_image_paths(bad).empty()) << bad;
  EXPECT_TRUE(parse_image_paths("[]").empty());
}

TEST(SearchApplies, OnlyWithACharacterThatIsNotWhiteSpace) {
  EXPECT_FALSE(search_applies(std::nullopt));
  EXPECT_FALSE(search_applies(std::string()));
  EXPECT_FALSE(search_applies(std::string(" \t\n\u00a0\u2003")));
  EXPECT_TRUE(search_applies(std::string(" a ")));
}

TEST(MillisSinceEpoch, TruncatesSubMilliseconds) {
  using namespace std::chrono;
  // 123999999 ns is 123.999999 ms, so rounding would give 124 where 123 is expected.
  system_clock::time_point t{
      duration_cast<system_clock::duration>(seconds(1700000000) + nanoseconds(123999999))};
  EXPECT_EQ(millis_since_epoch(t), 1700000000123);
  EXPECT_EQ(millis_since_epoch(system_clock::time_point{}), 0);
}

TEST(MillisSinceEpochDeathTest, AClockBefore1970StopsTheProgram) {
  using namespace std::chrono;
  // The statement runs in a child process, so the exit does not end the test run; the pattern is
  // matched against its stderr.
  EXPECT_EXIT((void)millis_since_epoch(system_clock::time_point{} - milliseconds(1500)),
              ::testing::ExitedWithCode(101),
              "^system clock before Unix epoch: the clock reads 1500 ms before 1970-01-01 "
              "00:00:00 UTC\n$");
}

TEST(NewRecordId, IsALowercaseVersion4Uuid) {
  std::string id = new_record_id();
  ASSERT_EQ(id.size(), 36u);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(id[i], '-');
    else
      EXPECT_TRUE(std::isdigit(id[i]) || (id[i] >= 'a' && id[i] <= 'f')) << id;
  }
  // Index 14 opens the third group, where a UUID carries its version digit.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(new_record_id(), id);
}

}  // namespace
}  // namespace tovra::store
