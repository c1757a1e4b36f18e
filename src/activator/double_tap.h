// The double-tap decision on one Ctrl press, measured press to press: a second press under
// 400 ms after the first is a gesture, and every press under 600 ms after a gesture is dropped.
// Pure; the caller holds the state's lock.
#pragma once

#include <chrono>
#include <optional>

#include "activator/clock.h"

namespace tovra::activator {

inline constexpr std::chrono::milliseconds double_tap_window{400};
inline constexpr std::chrono::milliseconds pause_after_gesture{600};

struct ActivatorState {
  std::optional<Instant> last_press;       // the press that may be a first tap
  std::optional<Instant> last_activation;  // when the last gesture was accepted
};

enum class PressOutcome {
  dropped,    // inside the pause after a gesture: nothing changes
  first_tap,  // arms: last_press := now
  gesture,    // accepted: last_press cleared, last_activation := now
};

PressOutcome decide_press(ActivatorState& state, Instant now);

}  // namespace tovra::activator
