/*
 * Sorts Ctrl presses into taps and gestures by comparing each with two instants kept in the
 * caller's state.
 */
#include "activator/double_tap.h"

namespace tovra::activator {

PressOutcome decide_press(ActivatorState& state, Instant now) {
  if (state.last_activation && elapsed_between(*state.last_activation, now) < pause_after_gesture)
    return PressOutcome::dropped;
  // Exactly 400 ms arms again: presses at 0, 400 and 700 ms give first_tap, first_tap, gesture.
  if (!state.last_press || elapsed_between(*state.last_press, now) >= double_tap_window) {
    state.last_press = now;
    return PressOutcome::first_tap;
  }
  state.last_press.reset();
  state.last_activation = now;
  return PressOutcome::gesture;
}

}  // namespace tovra::activator
