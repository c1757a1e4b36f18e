// The outline the page reports of what the window shows: its reading and the pixels it covers.
#include "host/window_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace tovra::host {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// Overlapping rectangles fold into one set of pixels, so this compares the area covered and not
// how it was divided.
Pixels covered(const std::vector<PixelRect>& rects) {
  Pixels pixels;
  for (const PixelRect& rect : rects)
    for (int y = rect.y; y < rect.y + rect.height; ++y)
      for (int x = rect.x; x < rect.x + rect.width; ++x) pixels.insert({x, y});
  return pixels;
}

// The pixels whose centres are inside the rounded box, one by one.
Pixels expected(const OutlineBox& box) {
  Pixels pixels;
  // The radius is limited to half the shorter side: 100 on a box of 10 by 10 becomes 5, which
  // makes a circle.
  const double r = std::min({box.radius, box.width / 2, box.height / 2});
  // Starts one pixel outside the box; the test on the centre decides what belongs to it.
  for (int y = static_cast<int>(std::floor(box.y)) - 1; y <= box.y + box.height; ++y)
    for (int x = static_cast<int>(std::floor(box.x)) - 1; x <= box.x + box.width; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      if (cx < box.x || cx > box.x + box.width || cy < box.y || cy > box.y + box.height) continue;
      // How far the centre lies beyond the corner circle's centre towards the nearer side, or 0
      // between the two corners. Where dx or dy is 0, the pixel is in the straight part and passes
      // the test below.
      const double dx = std::max({box.x + r - cx, cx - (box.x + box.width - r), 0.0});
      const double dy = std::max({box.y + r - cy, cy - (box.y + box.height - r), 0.0});
      if (dx * dx + dy * dy <= r * r) pixels.insert({x, y});
    }
  return pixels;
}

TEST(WindowOutline, ABoxWithoutRadiusIsOneRectangle) {
  EXPECT_EQ(outline_pixels({{28, 16, 544, 64, 0}}), (std::vector<PixelRect>{{28, 16, 544, 64}}));
}

TEST(WindowOutline, RoundedCornersLeaveTheirCornerPixelsOut) {
  // In the first row the centres are at y 16.5, 15.5 above the corner's centre at 32. With radius
  // 16 that leaves about 3.97 sideways from x 44, so the first centre inside is 40.5, pixel 40.
  const OutlineBox bar{28, 16, 544, 64, 16};
  const std::vector<PixelRect> rects = outline_pixels({bar});
  EXPECT_EQ(covered(rects), expected(bar));
  // The first row starts 12 pixels in, the middle rows are one rectangle, the last row mirrors
  // the first.
  EXPECT_EQ(rects.front(), (PixelRect{40, 16, 520, 1}));
  EXPECT_EQ(rects.back(), (PixelRect{40, 79, 520, 1}));
  // Twelve rows at the top and twelve at the bottom are shortened by the corners, which leaves 40
  // of the 64 at full width.
  EXPECT_TRUE(std::find(rects.begin(), rects.end(), PixelRect{28, 28, 544, 40}) != rects.end());
  EXPECT_FALSE(covered(rects).contains({28, 16}));
  EXPECT_FALSE(covered(rects).contains({571, 79}));
  // At most one rectangle for each of the 2 × 16 corner rows and one for the middle.
  EXPECT_LE(rects.size(), 33u);
}

TEST(WindowOutline, FractionalBoxesAndOversizedRadiiTakeThePixelsWhoseCentresAreIn) {
  // The last box spans 3.6 to 4.4 and so lies between the centres 3.5 and 4.5: it covers no pixel
  // although it is not empty.
  for (const OutlineBox& box : {OutlineBox{10.25, 7.5, 200.5, 41.75, 8},
                                OutlineBox{0, 0, 10, 10, 100}, OutlineBox{3.6, 3.6, 0.8, 0.8, 0}})
    EXPECT_EQ(covered(outline_pixels({box})), expected(box)) << box.x << " " << box.radius;
}

TEST(WindowOutline, SeveralBoxesAreTheirUnionAndEmptyBoxesCoverNothing) {
  // The tooltip starts at y 74, above the shell's lower edge at 80, so the two overlap.
  const OutlineBox shell{28, 16, 544, 64, 16}, tooltip{60, 74, 120, 28, 8};
  Pixels both = expected(shell);
  both.merge(expected(tooltip));
  EXPECT_EQ(covered(outline_pixels({shell, tooltip})), both);
  EXPECT_TRUE(outline_pixels({{5, 5, 0, 30, 0}, {5, 5, 30, 0, 4}}).empty());
  EXPECT_TRUE(outline_pixels({}).empty());
}

TEST(WindowOutline, CoordinatesAreCutToTheWindowSystemsRange) {
  // The edges are cut, not the position and the width by themselves: -1e9 and 1e9 become -32767
  // and 32767, and the width follows from them.
  const std::vector<PixelRect> rects = outline_pixels({{-1e9, 0, 2e9, 2, 0}});
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].x, -32767);
  EXPECT_EQ(rects[0].x + rects[0].width, 32767);
}

TEST(WindowOutline, TheBuiltinsArgumentsAreReadByKeyAndKind) {
  Json box = {{"x", 28}, {"y", 16}, {"width", 544}, {"height", 64.5}, {"radius", 16}};
  auto read = read_outline({{"boxes", {box}}});
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].height, 64.5);
  // An empty list is valid and means no boxes, unlike a missing key, which is an error.
  EXPECT_TRUE(read_outline({{"boxes", Json::array()}})->empty());

  // Each of these copies differs from the valid box in one respect, so the error can be put down
  // to that.
  Json negative = box;
  negative["width"] = -1;
  Json missing = box;
  missing.erase("radius");
  struct Case {
    Json args;
    const char* error;
  } cases[] = {
      {Json::object(),
       "invalid args `boxes` for command `set_outline`: command set_outline missing required key "
       "boxes"},
      {{{"boxes", 3}},
       "invalid args `boxes` for command `set_outline`: invalid type: number `3`, expected a "
       "sequence"},
      {{{"boxes", {missing}}},
       "invalid args `boxes` for command `set_outline`: a box missing required key radius"},
      {{{"boxes", {negative}}},
       "invalid args `boxes` for command `set_outline`: width, height and radius must not be "
       "negative"},
      {{{"boxes", Json::array({box, "box"})}},
       "invalid args `boxes` for command `set_outline`: invalid type: string \"box\", expected a "
       "map"},
  };
  // The full text is compared, since it names the argument, the command and the cause.
  for (const Case& c : cases) {
    auto answer = read_outline(c.args);
    ASSERT_FALSE(answer.ok()) << c.args;
    EXPECT_EQ(answer.error(), c.error);
  }
  Json many = Json::array();
  // Counts to 64 inclusive, which makes 65 boxes, one over the limit. Each is valid by itself, so
  // it is the number that is refused.
  for (int i = 0; i <= 64; ++i) many.push_back(box);
  auto refused = read_outline({{"boxes", many}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "invalid args `boxes` for command `set_outline`: more than 64 boxes");
}

}  // namespace
}  // namespace tovra::host
