/*
 * Feeds press times to decide_press and checks each outcome and the state kept between calls. A
 * press under 400 ms after the armed one completes a gesture, a press under 600 ms after a gesture
 * is dropped, and other presses arm as a first tap. ActivatorState carries the armed press and the
 * last activation from call to call, so the order of the presses decides the result.
 */
#include "activator/double_tap.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes.h"

namespace tovra::activator {
namespace {

using O = PressOutcome;
using testing::FakeClock;

struct Case {
  const char* name;
  std::vector<int> presses_ms;
  std::vector<PressOutcome> outcomes;
};

TEST(DecidePress, FollowsTheDoubleTapTable) {
  const Case cases[] = {
      {.name = "399 ms apart is a gesture",
       .presses_ms = {0, 399},
       .outcomes = {O::first_tap, O::gesture}},
      {.name = "400 ms apart re-arms",
       .presses_ms = {0, 400},
       .outcomes = {O::first_tap, O::first_tap}},
      {.name = "the re-armed press can complete a gesture",
       .presses_ms = {0, 400, 799},
       .outcomes = {O::first_tap, O::first_tap, O::gesture}},
      {.name = "three quick taps make one gesture; the third does not arm",
       .presses_ms = {0, 200, 350, 700},
       .outcomes = {O::first_tap, O::gesture, O::dropped, O::dropped}},
      {.name = "599 ms after a gesture is dropped, 600 ms is a first tap",
       .presses_ms = {0, 200, 799, 800, 1199},
       .outcomes = {O::first_tap, O::gesture, O::dropped, O::first_tap, O::gesture}},
      {.name = "after the pause a press is never a second tap, however close the dropped one",
       .presses_ms = {0, 100, 650, 720},
       .outcomes = {O::first_tap, O::gesture, O::dropped, O::first_tap}},
      {.name = "simultaneous presses count as zero apart",
       .presses_ms = {5, 5},
       .outcomes = {O::first_tap, O::gesture}},
  };
  for (const auto& c : cases) {
    // A fresh state per case, so no pause carries over. With presses at 0, 100, 650 and 720 ms,
    // 650 is dropped at 550 ms after the gesture and leaves no trace; 720, at 620 ms, is a first
    // tap although it comes 70 ms after the dropped one.
    ActivatorState state;
    std::vector<PressOutcome> outcomes;
    for (int ms : c.presses_ms)
      outcomes.push_back(decide_press(state, FakeClock::origin() + std::chrono::milliseconds(ms)));
    EXPECT_EQ(outcomes, c.outcomes) << c.name;
  }
}

TEST(DecidePress, GestureClearsThePressAndRecordsTheActivation) {
  ActivatorState state;
  Instant first = FakeClock::origin();
  Instant second = first + std::chrono::milliseconds(250);
  ASSERT_EQ(decide_press(state, first), O::first_tap);
  EXPECT_EQ(state.last_press, first);
  ASSERT_EQ(decide_press(state, second), O::gesture);
  EXPECT_EQ(state.last_press, std::nullopt);
  EXPECT_EQ(state.last_activation, second);
  // A dropped press changes nothing at all.
  ActivatorState before = state;
  ASSERT_EQ(decide_press(state, second + std::chrono::milliseconds(10)), O::dropped);
  EXPECT_EQ(state.last_press, before.last_press);
  EXPECT_EQ(state.last_activation, before.last_activation);
}

TEST(DecidePress, AnInstantBeforeTheLastPressCountsAsZeroElapsed) {
  ActivatorState state;
  Instant later = FakeClock::origin() + std::chrono::seconds(5);
  ASSERT_EQ(decide_press(state, later), O::first_tap);
  // The difference is minus 2 s; taken as zero, it is under 400 ms and completes the gesture.
  EXPECT_EQ(decide_press(state, later - std::chrono::seconds(2)), O::gesture);
}

}  // namespace
}  // namespace tovra::activator
