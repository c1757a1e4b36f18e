/*
 * Turns the page's boxes into whole-pixel rectangles in two separate steps: read_outline checks
 * the arguments and stops at the first fault, and outline_pixels scans each box row by row. The
 * scan relies on the finite, non-negative values that the reading lets through. Boxes are scanned
 * independently into one list, so overlapping boxes give overlapping rectangles.
 */
#include "host/window_outline.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "util/json_fields.h"

namespace tovra::host {
namespace {

// Keeps edges within range for the conversions to int in add_box, and its loop to at most 65,534
// rows a box.
constexpr double coordinate_limit = 32767;

double cut(double value) {
  return std::clamp(value, -coordinate_limit, coordinate_limit);
}

Result<OutlineBox> read_box(const Json& box) {
  const JsonFields fields(
      box, [](std::string_view key) { return "a box missing required key " + std::string(key); });
  OutlineBox read;
  for (auto [key, value] :
       {std::pair{"x", &read.x}, std::pair{"y", &read.y}, std::pair{"width", &read.width},
        std::pair{"height", &read.height}, std::pair{"radius", &read.radius}}) {
    auto number = fields.number(key);
    if (!number) return std::move(number).take_error();
    // cut passes NaN through, and converting it to int in add_box would be undefined.
    if (!std::isfinite(*number)) return error(std::string(key) + " must be finite");
    *value = *number;
  }
  if (read.width < 0 || read.height < 0 || read.radius < 0)
    return error("width, height and radius must not be negative");
  return read;
}

// Adds the box's rows to `rects`.
void add_box(const OutlineBox& box, std::vector<PixelRect>& rects) {
  const double left = cut(box.x), right = cut(box.x + box.width);
  const double top = cut(box.y), bottom = cut(box.y + box.height);
  // Limited by the sides after the cut, so that opposite corners do not overlap: a 10 x 4 box with
  // radius 8 gets 2.
  const double radius = std::min({box.radius, (right - left) / 2, (bottom - top) / 2});
  if (right <= left || bottom <= top) return;
  bool open = false;  // the last rectangle can still take a row
  for (int row = static_cast<int>(std::floor(top)); row < static_cast<int>(std::ceil(bottom));
       ++row) {
    const double centre = row + 0.5;
    if (centre < top || centre > bottom) {
      open = false;
      continue;
    }
    // How far the rounded corner pulls this row in.
    const double into_corner = std::max({top + radius - centre, centre - (bottom - radius), 0.0});
    // For a 10 x 10 box at 0, 0 with radius 4, row 0 has its centre 3.5 into the corner: the inset
    // is 4 - sqrt(16 - 12.25), about 2.06, and pixels 2 to 7 are in.
    const double inset =
        radius - std::sqrt(std::max(0.0, radius * radius - into_corner * into_corner));
    const int first = static_cast<int>(std::ceil(left + inset - 0.5));
    const int last = static_cast<int>(std::floor(right - inset - 0.5));
    if (last < first) {
      open = false;
      continue;
    }
    // open starts false for each box, so a rectangle of the box before is not extended.
    PixelRect* previous = open ? &rects.back() : nullptr;
    if (previous && previous->x == first && previous->width == last - first + 1 &&
        previous->y + previous->height == row) {
      previous->height += 1;
    } else {
      rects.push_back({first, row, last - first + 1, 1});
      open = true;
    }
  }
}

}  // namespace

Result<std::vector<OutlineBox>> read_outline(const Json& args) {
  const CommandArguments arguments(args, "set_outline");
  auto list = arguments.read("boxes", &JsonFields::required);
  if (!list) return std::move(list).take_error();
  auto objects = arguments.named("boxes", json_objects(**list));
  if (!objects) return std::move(objects).take_error();
  if (objects->size() > outline_box_limit)
    return arguments.invalid("boxes", "more than " + std::to_string(outline_box_limit) + " boxes");
  std::vector<OutlineBox> boxes;
  for (const Json* object : *objects) {
    auto box = arguments.named("boxes", read_box(*object));
    if (!box) return std::move(box).take_error();
    boxes.push_back(*box);
  }
  return boxes;
}

std::vector<PixelRect> outline_pixels(const std::vector<OutlineBox>& boxes) {
  std::vector<PixelRect> rects;
  for (const OutlineBox& box : boxes) add_box(box, rects);
  return rects;
}

}  // namespace tovra::host
