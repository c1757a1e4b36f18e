/*
 * Checks base64 in both directions: known pairs must convert each way, and decoding accepts only
 * the strict padded form.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(Base64, EncodesWithPadding) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{.bytes = "", .text = ""},
               {.bytes = "f", .text = "Zg=="},
               {.bytes = "fo", .text = "Zm8="},
               {.bytes = "foo", .text = "Zm9v"},
               {.bytes = "foob", .text = "Zm9vYg=="},
               {.bytes = std::string("\xff\x00\xfe", 3), .text = "/wD+"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, RefusesAnythingNotStrict) {
  // "Zh==" has correct padding but is refused: "h" is 33, binary 100001, and its low four bits,
  // which belong to no byte, must be zero as in "Zg==".
  for (const char* text :
       {"Zg", "Zg=", "Zm8", "Zh==", "Zm9=", "Zg==Zg==", "Zm9v\n", " Zm9v",
        "data:image/png;base64,Zm9v", "Zm-v", "Zm_v", "====", "Z===", "Zm9v=", "Z\xc3\xa9v"}) {
    EXPECT_FALSE(base64_decode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace tovra
