#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xc2\x85"
       "a\xc2\xa0",
       "a"},  // U+0085, U+00A0
      {"\xe1\x9a\x80"
       "a b\xe3\x80\x80",
       "a b"},  // U+1680, U+3000
      {"\xe2\x80\x80\xe2\x80\x8a"
       "x\xe2\x80\xa8\xe2\x80\xa9",
       "x"},  // U+2000, U+200A, U+2028/9
      {"\xe2\x80\xaf"
       "x\xe2\x81\x9f",
       "x"},  // U+202F, U+205F
      {"\xe2\x80\x8b"
       "x",
       "\xe2\x80\x8b"
       "x"},  // U+200B is not White_Space
      {"\xef\xbb\xbf"
       "x ",
       "\xef\xbb\xbf"
       "x"},                       // nor is U+FEFF
      {"x\xe2\x80", "x\xe2\x80"},  // a cut sequence stops trimming
      {"  k\xc3\xa9y  ", "k\xc3\xa9y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
    EXPECT_EQ(is_blank(c.text), c.trimmed.empty()) << c.text;
  }
}

TEST(Utf8, AcceptsWellFormedOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii long enough to take the fast path", true},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xc3", false},              // cut
      {"abcdefgh\xff", false},
      {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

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
  EXPECT_EQ(drain(buffer), (std::vector<std::string>{"data: \xc3\xa9\r", "", "second"}));
  EXPECT_EQ(buffer.pending(), 3u);
  buffer.append("rd\n");
  EXPECT_EQ(drain(buffer), (std::vector<std::string>{"third"}));
  EXPECT_EQ(buffer.pending(), 0u);
}

TEST(LineBuffer, HoldsOnlyTheUnfinishedLineAfterManyLines) {
  LineBuffer buffer;
  const std::string line(100, 'x');
  for (int i = 0; i < 10000; ++i) {
    buffer.append(line + "\n" + line.substr(0, 10));
    buffer.append(line.substr(10) + "\n");
    EXPECT_EQ(drain(buffer).size(), 2u);
  }
  EXPECT_EQ(buffer.pending(), 0u);
}

}  // namespace
}  // namespace tovra
