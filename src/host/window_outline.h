// The outline of what the window shows: rounded boxes in the window's coordinates (CSS pixels of
// the page, which are the window's), as the page reports them with the host built-in
// `plugin:shape|set_outline` whenever they change (the shell, a tooltip, the onboarding card).
// A host whose screen cannot show a transparent window (an X11 screen without a compositing
// manager) shapes the window to it, so that the desktop shows around the shell; elsewhere it is
// not used. Here: the reading of the page's boxes and the pixels they cover. Pure functions,
// thread-safe.
#pragma once

#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace tovra::host {

inline constexpr std::string_view outline_command = "plugin:shape|set_outline";

// At most this many boxes are read; the page reports a handful.
inline constexpr std::size_t outline_box_limit = 64;

struct OutlineBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;  // of every corner
};

// A rectangle of whole pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The boxes of the built-in's arguments {boxes: [{x, y, width, height, radius}, ...]}: finite
// numbers, sizes and radii not negative, no more than the limit.
Result<std::vector<OutlineBox>> read_outline(const Json& args);

// Rectangles whose union is the pixels of the boxes: a pixel is in when its centre is inside a
// box with its rounded corners (a radius is at most half the shorter side). Rows of a box with
// the same extent are one rectangle. Coordinates beyond ±32767 are cut there.
std::vector<PixelRect> outline_pixels(const std::vector<OutlineBox>& boxes);

}  // namespace tovra::host
