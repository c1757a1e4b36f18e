/*
 * Checks how the overlay's visibility flag, the window and the page are kept in step. Operations
 * run on the host's UI thread, then the tests read the process-wide flags, the recorded window
 * operations and the lines emitted to the page. Showing acts on the window and tells the page,
 * whereas hiding only clears the flag and sends the page a request. Separate tables and tests
 * cover the exact payload text and the range checks on window frames.
 */
#include "overlay/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "host/headless/headless_host.h"
#include "recording_host.h"

namespace tovra::overlay {
namespace {

using host::headless::HeadlessHost;
using host::headless::WindowOperation;

// A headless host whose events are collected; the flags start as at process start.
class OverlayTest : public testing::RecordingHostTest {
 protected:
  // The flags belong to the process, not to the fixture, so without this reset a test would start
  // from whatever the one before it left behind.
  void SetUp() override {
    (void)overlay_visible().exchange(false);
    (void)initial_show_pending().exchange(true);
  }

  // The states of the visibility events so far, then forgets them.
  std::vector<std::string> take_states() {
    // Each call empties the collected lines, so a second call sees only what came after the first.
    // A line with another event name fails the test.
    std::vector<std::string> states;
    for (const Json& line : take_lines()) {
      EXPECT_EQ(line["event"], "tovra://visibility");
      states.push_back(line["payload"]["state"].get<std::string>());
    }
    return states;
  }
};

enum class Operation { show, toggle, close_request, notify_hidden };

// One row: the flag before, the operation, then the flag and the page's events expected after it.
// An empty events list means that the page must hear nothing.
struct FlagCase {
  const char* name;
  bool visible_before;
  Operation operation;
  bool visible_after;
  std::vector<std::string> events;
};

class OverlayFlagTable : public OverlayTest, public ::testing::WithParamInterface<FlagCase> {};

// The flag is set directly, not through show_overlay, so that the setup itself emits no event that
// take_states would then pick up.
TEST_P(OverlayFlagTable, MovesTheFlagAndTellsThePage) {
  const FlagCase& c = GetParam();
  (void)overlay_visible().exchange(c.visible_before);
  on_ui([&] {
    switch (c.operation) {
      case Operation::show:
        show_overlay(host_, {});
        break;
      case Operation::toggle:
        toggle_overlay(host_, {});
        break;
      case Operation::close_request:
        on_main_window_close_requested(host_);
        break;
      case Operation::notify_hidden:
        notify_overlay_hidden();
        break;
    }
  });
  EXPECT_EQ(overlay_visible().load(), c.visible_after);
  EXPECT_EQ(take_states(), c.events);
}

// Each operation is tried from both flag values. An event goes out only when the flag really
// changes: showing a shown overlay and closing a hidden one are silent. notify_hidden is the
// exception, as it clears a set flag without any event.
const FlagCase kFlagCases[] = {
    {.name = "show_hidden",
     .visible_before = false,
     .operation = Operation::show,
     .visible_after = true,
     .events = {"show"}},
    {.name = "show_shown",
     .visible_before = true,
     .operation = Operation::show,
     .visible_after = true,
     .events = {}},
    {.name = "toggle_hidden",
     .visible_before = false,
     .operation = Operation::toggle,
     .visible_after = true,
     .events = {"show"}},
    {.name = "toggle_shown",
     .visible_before = true,
     .operation = Operation::toggle,
     .visible_after = false,
     .events = {"hide-request"}},
    {.name = "close_shown",
     .visible_before = true,
     .operation = Operation::close_request,
     .visible_after = false,
     .events = {"hide-request"}},
    {.name = "close_hidden",
     .visible_before = false,
     .operation = Operation::close_request,
     .visible_after = false,
     .events = {}},
    {.name = "hidden_from_shown",
     .visible_before = true,
     .operation = Operation::notify_hidden,
     .visible_after = false,
     .events = {}},
    {.name = "hidden_from_hidden",
     .visible_before = false,
     .operation = Operation::notify_hidden,
     .visible_after = false,
     .events = {}},
};

// The row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Visibility, OverlayFlagTable, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window gets "show" and then "set_focus", and the page gets a single event that carries the
// selected text unchanged.
TEST_F(OverlayTest, ShowingShowsAndFocusesMainBeforeTellingThePage) {
  on_ui([&] { show_overlay(host_, {"quoted words"}); });
  EXPECT_EQ(take_window_operations(),
            (std::vector<WindowOperation>{{"show", {}}, {"set_focus", {}}}));
  auto lines = take_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["payload"]["selected_text"], "quoted words");
}

// The flag starts as true, so the toggle is a hide. The window list stays empty because the page
// is merely asked to hide, and the text passed in is replaced by null in the payload.
TEST_F(OverlayTest, HidingNeverTouchesTheWindowAndDropsTheText) {
  (void)overlay_visible().exchange(true);
  on_ui([&] { toggle_overlay(host_, {"ignored"}); });
  EXPECT_TRUE(take_window_operations().empty());
  auto lines = take_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0]["payload"]["selected_text"].is_null());
}

// The first request clears the flag at once, without waiting for the page to confirm, so the
// second finds it false and sends nothing.
TEST_F(OverlayTest, SecondCloseRequestBeforeThePageHidSendsNothing) {
  (void)overlay_visible().exchange(true);
  on_ui([&] {
    on_main_window_close_requested(host_);
    on_main_window_close_requested(host_);
  });
  EXPECT_EQ(take_states(), std::vector<std::string>{"hide-request"});
}

// The toggle goes by the flag alone and not by the real state of the window. With the flag still
// set, the first call sends "hide-request" although nothing may be on screen, and only the second
// shows.
TEST_F(OverlayTest, MinimisedWhileFlaggedTheNextToggleHidesAndTheOneAfterShows) {
  (void)overlay_visible().exchange(true);
  on_ui([&] {
    toggle_overlay(host_, {});
    toggle_overlay(host_, {});
  });
  EXPECT_EQ(take_states(), (std::vector<std::string>{"hide-request", "show"}));
}

TEST_F(OverlayTest, OnlyTheFirstFrontendReadyShows) {
  on_ui([&] {
    notify_frontend_ready(host_);
    // Clears the visible flag between the two ready calls. Otherwise the second would be silent
    // just because the overlay was already shown, and the test would not prove that
    // initial_show_pending had been used up.
    notify_overlay_hidden();
    notify_frontend_ready(host_);
  });
  EXPECT_EQ(take_states(), std::vector<std::string>{"show"});
  EXPECT_FALSE(initial_show_pending().load());
  EXPECT_FALSE(overlay_visible().load());
}

// The size is set before the show, so the window appears at 600 by 80 at once instead of changing
// size in view.
TEST_F(OverlayTest, OnboardingFinishResizesThenShowsWithoutText) {
  on_ui([&] { resize_and_show_main_window(host_); });
  EXPECT_EQ(
      take_window_operations(),
      (std::vector<WindowOperation>{{"set_size", {600, 80}}, {"show", {}}, {"set_focus", {}}}));
  auto lines = take_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0]["payload"]["selected_text"].is_null());
}

// Compares whole JSON texts, so the order of the keys counts as well. Quotes are escaped, the two
// UTF-8 bytes of the accented letter pass through as they are, and absent values are written as
// null instead of being left out.
TEST(VisibilityPayload, KeysInOrderAndCoordinatesNull) {
  EXPECT_EQ(to_json_text(visibility_payload("show", std::string("a \"b\" \xc3\xa9"))),
            "{\"state\":\"show\",\"selected_text\":\"a \\\"b\\\" \xc3\xa9\",\"window_x\":null,"
            "\"window_y\":null,\"screen_bottom_y\":null}");
  EXPECT_EQ(to_json_text(visibility_payload("hide-request", std::nullopt)),
            "{\"state\":\"hide-request\",\"selected_text\":null,\"window_x\":null,"
            "\"window_y\":null,\"screen_bottom_y\":null}");
}

// An empty expected value means that the frame must be refused as a whole, not corrected.
struct FrameCase {
  const char* name;
  double x, y, width, height;
  std::optional<WindowFrame> expected;
};

class WindowFrameClamp : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WindowFrameClamp, ChecksAndClamps) {
  const FrameCase& c = GetParam();
  auto frame = checked_window_frame(c.x, c.y, c.width, c.height);
  ASSERT_EQ(frame.has_value(), c.expected.has_value());
  // Both sides are empty here, since the ASSERT above has passed, and reading either would be
  // undefined.
  if (!frame) return;
  EXPECT_EQ(frame->x, c.expected->x);
  EXPECT_EQ(frame->y, c.expected->y);
  EXPECT_EQ(frame->width, c.expected->width);
  EXPECT_EQ(frame->height, c.expected->height);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Width and height are held between 1 and 10000, so 0 and -5 become 1 and 20000 becomes 10000.
// Positions may be negative or fractional and are kept. A value that is not finite in any of the
// four places refuses the frame: an infinite width is not cut down to 10000.
const FrameCase kFrameCases[] = {
    {.name = "inside",
     .x = 10,
     .y = 20,
     .width = 600,
     .height = 700,
     .expected = WindowFrame{10, 20, 600, 700}},
    {.name = "zero_width",
     .x = 0,
     .y = 0,
     .width = 0,
     .height = 80,
     .expected = WindowFrame{0, 0, 1, 80}},
    {.name = "huge_height",
     .x = 0,
     .y = 0,
     .width = 600,
     .height = 20000,
     .expected = WindowFrame{0, 0, 600, 10000}},
    {.name = "negative_extent",
     .x = 0,
     .y = 0,
     .width = -5,
     .height = -1e9,
     .expected = WindowFrame{0, 0, 1, 1}},
    {.name = "bounds_kept",
     .x = 0,
     .y = 0,
     .width = 1,
     .height = 10000,
     .expected = WindowFrame{0, 0, 1, 10000}},
    {.name = "negative_position",
     .x = -300,
     .y = -40.5,
     .width = 600,
     .height = 80,
     .expected = WindowFrame{-300, -40.5, 600, 80}},
    {.name = "nan_x", .x = nan, .y = 0, .width = 600, .height = 80, .expected = std::nullopt},
    {.name = "inf_y", .x = 0, .y = -inf, .width = 600, .height = 80, .expected = std::nullopt},
    {.name = "inf_width", .x = 0, .y = 0, .width = inf, .height = 80, .expected = std::nullopt},
    {.name = "nan_height", .x = 0, .y = 0, .width = 600, .height = nan, .expected = std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Frames, WindowFrameClamp, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first call is clamped from 0 by 20000 to 1 by 10000 and gives a position, then a size. The
// second has a NaN and must add no operation at all, not even the resize with its valid 600 by 80.
// Neither call tells the page.
TEST_F(OverlayTest, SetWindowFrameMovesThenResizesOrDoesNothing) {
  on_ui([&] {
    set_window_frame(host_, -10, 5, 0, 20000);
    set_window_frame(host_, nan, 5, 600, 80);
  });
  EXPECT_EQ(take_window_operations(),
            (std::vector<WindowOperation>{{"set_position", {-10, 5}}, {"set_size", {1, 10000}}}));
  EXPECT_TRUE(take_lines().empty());
}

}  // namespace
}  // namespace tovra::overlay
