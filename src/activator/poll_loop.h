// The polling thread's body: reads the Ctrl state every 8 ms (the first pass at once) and hands
// each up-to-down change to the double-tap decision under the state's lock. Runs on one thread;
// the state's lock is taken only here.
#pragma once

#include <chrono>
#include <functional>

#include "activator/clock.h"
#include "activator/double_tap.h"
#include "activator/running_flag.h"
#include "platform/keys.h"
#include "util/guarded.h"
#include "util/result.h"

namespace tovra::activator {

inline constexpr std::chrono::milliseconds poll_interval{8};

// Starts the work of one accepted gesture; called while the state's lock is held. Fails with
// "failed to spawn thread".
using GestureStarter = std::function<Result<void>()>;

// Returns when the flag is found false (success), or with the error that ends the thread:
// "activator state poisoned", or the starter's error.
Result<void> activator_poll_loop(const ActivatorRunningFlag& flag, Guarded<ActivatorState>& state,
                                 platform::KeyboardState& keys, Clock& clock,
                                 const GestureStarter& start_gesture);

}  // namespace tovra::activator
