// The Windows key state: GetAsyncKeyState for the left and right Ctrl keys, the right one read
// only while the left one is up. Any thread.
#pragma once

#include <cstdint>

#include "platform/keys.h"

namespace tovra::platform {

inline constexpr std::uint16_t vk_left_control = 0xA2;
inline constexpr std::uint16_t vk_right_control = 0xA3;

// A GetAsyncKeyState result means "down" when its most significant bit is set (the result is
// negative); the lowest bit only tells of a press since an earlier call and is not looked at.
constexpr bool async_key_down(std::int16_t state) {
  return state < 0;
}

}  // namespace tovra::platform
