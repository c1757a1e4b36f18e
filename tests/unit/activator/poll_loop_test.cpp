/*
 * Runs activator_poll_loop on the test's own thread against a fake clock, with no real waiting.
 * The loop's sleeps advance the clock, ScriptedKeys answers from the clock's time, and once the
 * script is over it clears the running flag, which brings the loop back to the test. A failed
 * starter or a poisoned state ends the loop early with an error instead.
 */
#include "activator/poll_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fakes.h"

namespace tovra::activator {
namespace {

using testing::FakeClock;
using testing::Hold;
using testing::ScriptedKeys;

struct LoopRun {
  Result<void> result = success();
  std::vector<long> gestures_ms;  // the fake time of each accepted gesture
};

// The state comes from the caller, who can poison it beforehand or inspect it afterwards.
LoopRun run_script(std::vector<Hold> holds, Guarded<ActivatorState>& state,
                   Result<void> starter_result = success()) {
  FakeClock clock;
  ActivatorRunningFlag flag;
  // Without this the loop would return before its first key read.
  flag.running = true;
  ScriptedKeys keys(clock, std::move(holds), flag);
  LoopRun run;
  auto start = [&]() -> Result<void> {
    // Noted before the result is returned, so a gesture whose worker fails to start is counted as
    // well.
    run.gestures_ms.push_back(clock.elapsed().count());
    return starter_result;
  };
  run.result = activator_poll_loop(flag, state, keys, clock, start);
  return run;
}

LoopRun run_script(std::vector<Hold> holds) {
  Guarded<ActivatorState> state;
  return run_script(std::move(holds), state);
}

// Passes come every 8 ms from 0, so a press is seen at the first multiple of 8 inside its hold.
TEST(ActivatorPollLoop, RecognisesGesturesFromPressToPress) {
  struct Case {
    const char* name;
    std::vector<Hold> holds;
    std::vector<long> gestures_ms;
  };
  // A hold ends just before its second number, so the tap from 100 to 104 falls between the passes
  // at 96 and 104. In the script with three quick taps, 352 comes 152 ms after the gesture and is
  // dropped, 800 comes 600 ms after it and arms, and 1000 completes the second gesture.
  const Case cases[] = {
      {.name = "two short taps", .holds = {{0, 40}, {200, 240}}, .gestures_ms = {200}},
      {.name = "Ctrl held at start is a press at the first pass, before any sleep",
       .holds = {{0, 8}, {392, 400}},
       .gestures_ms = {392}},
      {.name = "a long hold is one press", .holds = {{0, 600}}, .gestures_ms = {}},
      {.name = "the right key pressed while the left is held is no new press",
       .holds = {{0, 100}, {48, 150}},
       .gestures_ms = {}},
      {.name = "how long the first press is held does not matter",
       .holds = {{0, 384}, {392, 420}},
       .gestures_ms = {392}},
      {.name = "Ctrl+C then Ctrl+V: only the Ctrl presses count",
       .holds = {{0, 160}, {304, 464}},
       .gestures_ms = {304}},
      {.name = "a tap between two passes is not seen",
       .holds = {{0, 8}, {100, 104}, {200, 208}},
       .gestures_ms = {200}},
      {.name = "three quick taps, then a new gesture after the pause",
       .holds = {{0, 40}, {200, 240}, {352, 392}, {800, 840}, {1000, 1040}},
       .gestures_ms = {200, 1000}},
      {.name = "400 ms apart is two first taps", .holds = {{0, 40}, {400, 440}}, .gestures_ms = {}},
  };
  for (const auto& c : cases) {
    LoopRun run = run_script(c.holds);
    EXPECT_TRUE(run.result.ok()) << c.name;
    EXPECT_EQ(run.gestures_ms, c.gestures_ms) << c.name;
  }
}

TEST(ActivatorPollLoop, FirstPassRunsAtOnceThenSleeps8msPerPass) {
  FakeClock clock;
  ActivatorRunningFlag flag;
  flag.running = true;
  ScriptedKeys keys(clock, {{0, 8}}, flag);
  Guarded<ActivatorState> state;
  ASSERT_TRUE(activator_poll_loop(flag, state, keys, clock, [] { return success(); }).ok());
  EXPECT_EQ(keys.first_read_ms(), 0);
  auto sleeps = clock.sleeps();
  ASSERT_FALSE(sleeps.empty());
  for (auto sleep : sleeps) ASSERT_EQ(sleep, std::chrono::milliseconds(8));
}

TEST(ActivatorPollLoop, EndsAtOnceWhenTheFlagIsClear) {
  FakeClock clock;
  ActivatorRunningFlag flag;  // false
  ScriptedKeys keys(clock, {{0, 8}, {16, 24}}, flag);
  Guarded<ActivatorState> state;
  EXPECT_TRUE(activator_poll_loop(flag, state, keys, clock, [] { return success(); }).ok());
  // No first read means that the flag is tested before the keys.
  EXPECT_EQ(keys.first_read_ms(), std::nullopt);
}

TEST(ActivatorPollLoop, PoisonedStateEndsTheLoopAtTheNextPress) {
  Guarded<ActivatorState> state;
  try {
    // The lock is still held when the exception leaves the block, and its release during unwinding
    // marks the state as poisoned.
    auto locked = state.lock();
    throw std::runtime_error("failure inside the locked section");
  } catch (const std::runtime_error&) {
  }
  LoopRun run = run_script({{0, 8}, {100, 108}}, state);
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error(), "activator state poisoned");
  EXPECT_TRUE(run.gestures_ms.empty());
}

TEST(ActivatorPollLoop, AWorkerThatCannotStartEndsTheLoop) {
  Guarded<ActivatorState> state;
  // The gesture falls at 96; the presses at 800 and 904, past the pause and 104 ms apart, would
  // make another if the loop went on.
  LoopRun run = run_script({{0, 8}, {96, 104}, {800, 808}, {904, 912}}, state,
                           error("failed to spawn thread"));
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error(), "failed to spawn thread");
  EXPECT_EQ(run.gestures_ms, std::vector<long>{96});  // no gesture after the failure
  // The starter's failure is a returned value, not an exception, so it does not poison the state.
  EXPECT_FALSE(state.poisoned());
}

}  // namespace
}  // namespace tovra::activator
