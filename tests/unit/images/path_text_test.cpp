/*
 * Table tests for the text side of paths. Byte strings go through is_valid_utf8, strict_path_text
 * and lossy_path_text together, so the three must agree on what counts as UTF-8: the strict form
 * is empty exactly where the check fails, while the lossy form has a text for each row. A second
 * table feeds normal_path_text, which works on the text alone.
 */
#include "images/path_text.h"

#include <gtest/gtest.h>

namespace tovra::images {
namespace {

struct TextCase {
  std::string bytes;
  bool valid;
  std::string lossy;
};

TEST(PathText, ValidatesUtf8AndReplacesEachMaximalBadPart) {
  const std::string fffd = "\xEF\xBF\xBD";
  // C0 can't start a sequence and AF can't stand alone, so "\xC0\xAF" gives two replacements. F0
  // 9F 98 is a good start of a four-byte sequence, so cut short it gives just one, and the "/x"
  // after it survives.
  const TextCase cases[] = {
      {.bytes = "/data/images/a.jpg", .valid = true, .lossy = "/data/images/a.jpg"},
      {.bytes = "/d/caf\xC3\xA9/\xF0\x9F\x98\x80",
       .valid = true,
       .lossy = "/d/caf\xC3\xA9/\xF0\x9F\x98\x80"},
      {.bytes = "/d/caf\xE9", .valid = false, .lossy = "/d/caf" + fffd},
      {.bytes = "/d/\xC0\xAF", .valid = false, .lossy = "/d/" + fffd + fffd},  // overlong
      // Surrogate.
      {.bytes = "/d/\xED\xA0\x80", .valid = false, .lossy = "/d/" + fffd + fffd + fffd},
      // Cut short: one replacement.
      {.bytes = "/d/\xF0\x9F\x98/x", .valid = false, .lossy = "/d/" + fffd + "/x"},
      // Above U+10FFFF.
      {.bytes = "/d/\xF4\x90\x80\x80", .valid = false, .lossy = "/d/" + fffd + fffd + fffd + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.lossy;
    EXPECT_EQ(strict_path_text(c.bytes).has_value(), c.valid) << c.lossy;
    EXPECT_EQ(lossy_path_text(c.bytes), c.lossy);
  }
}

// A ".." takes the name before it away: "/data/old/../tovra" becomes "/data/tovra". Dots inside
// names, letter case and a lone "/" stay, and the empty text stays empty instead of becoming ".".
TEST(PathText, NormalFormDropsDoubledTrailingAndDotSeparatorsOnly) {
  struct Case {
    std::string text, normal;
  } cases[] = {
      {.text = "/data/tovra/images/a.jpg", .normal = "/data/tovra/images/a.jpg"},
      {.text = "/data//tovra/images/a.jpg", .normal = "/data/tovra/images/a.jpg"},
      {.text = "//data/tovra//images//a.jpg", .normal = "/data/tovra/images/a.jpg"},
      {.text = "/data/./tovra/images/./a.jpg", .normal = "/data/tovra/images/a.jpg"},
      {.text = "/data/tovra/images/", .normal = "/data/tovra/images"},
      {.text = "/data/old/../tovra/images/a.jpg", .normal = "/data/tovra/images/a.jpg"},
      {.text = "/Data/tovra/images/A.JPG", .normal = "/Data/tovra/images/A.JPG"},
      {.text = "/", .normal = "/"},
      {.text = "/data/tovra/images/.", .normal = "/data/tovra/images"},
      {.text = "/data/tovra/images/..", .normal = "/data/tovra"},
      {.text = "/data/.tovra/images/a..jpg", .normal = "/data/.tovra/images/a..jpg"},
      {.text = "./images/a.jpg", .normal = "images/a.jpg"},
      {.text = "images//a.jpg", .normal = "images/a.jpg"},
      {.text = "", .normal = ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normal_path_text(c.text), c.normal) << c.text;
}

}  // namespace
}  // namespace tovra::images
