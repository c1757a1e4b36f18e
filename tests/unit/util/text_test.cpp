/*
 * Checks the text helpers on raw bytes: trimming and blankness, UTF-8 validation, and splitting a
 * stream into lines. The first two run tables of escaped byte strings, while the LineBuffer tests
 * feed pieces through append() and empty the buffer with drain() between them.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

// White space inside the text stays, as in "a b"; only the two ends are cut.
TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {.text = "", .trimmed = ""},
      {.text = " \t\n\v\f\r", .trimmed = ""},
      // U+0085, U+00A0.
      {.text = "\xc2\x85"
               "a\xc2\xa0",
       .trimmed = "a"},
      // U+1680, U+3000.
      {.text = "\xe1\x9a\x80"
               "a b\xe3\x80\x80",
       .trimmed = "a b"},
      // U+2000, U+200A, U+2028/9.
      {.text = "\xe2\x80\x80\xe2\x80\x8a"
               "x\xe2\x80\xa8\xe2\x80\xa9",
       .trimmed = "x"},
      // U+202F, U+205F.
      {.text = "\xe2\x80\xaf"
               "x\xe2\x81\x9f",
       .trimmed = "x"},
      // U+200B is not White_Space.
      {.text = "\xe2\x80\x8b"
               "x",
       .trimmed = "\xe2\x80\x8b"
                  "x"},
      // Nor is U+FEFF.
      {.text = "\xef\xbb\xbf"
               "x ",
       .trimmed = "\xef\xbb\xbf"
                  "x"},
      {.text = "x\xe2\x80", .trimmed = "x\xe2\x80"},  // a cut sequence stops trimming
      {.text = "  k\xc3\xa9y  ", .trimmed = "k\xc3\xa9y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
    // A text counts as blank exactly when trimming leaves nothing, so a lone U+200B before x is
    // neither trimmed nor blank.
    EXPECT_EQ(is_blank(c.text), c.trimmed.empty()) << c.text;
  }
}

// The row with eight ASCII bytes before \xff shows that a valid start must not hide a bad byte at
// the end.
TEST(Utf8, AcceptsWellFormedOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {.bytes = "", .valid = true},
      {.bytes = "plain ascii long enough to take the fast path", .valid = true},
      {.bytes = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", .valid = true},
      {.bytes = "\xf4\x8f\xbf\xbf", .valid = true},   // U+10FFFF
      {.bytes = "\xc0\xaf", .valid = false},          // overlong
      {.bytes = "\xe0\x80\xaf", .valid = false},      // overlong
      {.bytes = "\xed\xa0\x80", .valid = false},      // surrogate
      {.bytes = "\xf4\x90\x80\x80", .valid = false},  // above U+10FFFF
      {.bytes = "\xc3", .valid = false},              // cut
      {.bytes = "abcdefgh\xff", .valid = false},
      {.bytes = "\x80", .valid = false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

// Takes lines until next_line() has none left, copying each into its own string so the result
// outlives later appends.
std::vector<std::string> drain(LineBuffer& buffer) {
  std::vector<std::string> lines;
  while (auto line = buffer.next_line()) lines.emplace_back(*line);
  return lines;
}

TEST(LineBuffer, JoinsLinesAcrossAppendsAndKeepsTheUnfinishedOne) {
  LineBuffer buffer;
  buffer.append("da");
  EXPECT_TRUE(drain(buffer).empty());
  buffer.append("ta: \xc3");  // a line cut inside a two-byte character
  EXPECT_TRUE(drain(buffer).empty());
  buffer.append("\xa9\r\n\nsecond\nthi");
  // Only \n ends a line: the \r stays in the text, and the empty line comes out as "" rather than
  // being skipped.
  EXPECT_EQ(drain(buffer), (std::vector<std::string>{"data: \xc3\xa9\r", "", "second"}));
  // pending() counts the bytes of the unfinished "thi", which drain() left in place for the next
  // append to complete.
  EXPECT_EQ(buffer.pending(), 3u);
  buffer.append("rd\n");
  EXPECT_EQ(drain(buffer), (std::vector<std::string>{"third"}));
  EXPECT_EQ(buffer.pending(), 0u);
}

TEST(LineBuffer, HoldsOnlyTheUnfinishedLineAfterManyLines) {
  LineBuffer buffer;
  const std::string line(100, 'x');
  for (int i = 0; i < 10000; ++i) {
    // Each round appends 111 bytes, a full line plus 10 characters of the next, then the other 90
    // and a newline. That makes two lines per round with nothing carried over.
    buffer.append(line + "\n" + line.substr(0, 10));
    buffer.append(line.substr(10) + "\n");
    EXPECT_EQ(drain(buffer).size(), 2u);
  }
  EXPECT_EQ(buffer.pending(), 0u);
}

}  // namespace
}  // namespace tovra
