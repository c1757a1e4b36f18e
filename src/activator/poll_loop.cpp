/*
 * Samples the Ctrl key until the flag goes false and turns key-down changes into double-tap
 * decisions. A gesture calls the starter under the same lock as the decision, and a failed lock or
 * starter ends the loop with its error.
 */
#include "activator/poll_loop.h"

namespace tovra::activator {
namespace {

Result<void> decide_on_press(Guarded<ActivatorState>& state, Clock& clock,
                             const GestureStarter& start_gesture) {
  auto locked = state.lock();
  if (!locked) return error("activator state poisoned");
  if (decide_press(**locked, clock.now()) != PressOutcome::gesture) return success();
  return start_gesture();
}

}  // namespace

Result<void> activator_poll_loop(const ActivatorRunningFlag& flag, Guarded<ActivatorState>& state,
                                 platform::KeyboardState& keys, Clock& clock,
                                 const GestureStarter& start_gesture) {
  bool was_down = false;
  while (flag.running.load()) {
    bool down = keys.control_down();
    // A held key counts once: the samples up, down, down, up, down make two presses.
    if (down && !was_down) TOVRA_TRY(decide_on_press(state, clock, start_gesture));
    was_down = down;
    clock.sleep_for(poll_interval);
  }
  return success();
}

}  // namespace tovra::activator
