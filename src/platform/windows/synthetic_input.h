// The copy shortcut on Windows: one SendInput call with four keyboard events. Thread-safe.
#pragma once

#include <array>
#include <cstdint>

#include "platform/synthetic_input.h"

namespace tovra::platform {

inline constexpr std::uint16_t vk_control = 0x11;  // the generic key, not left or right
inline constexpr std::uint16_t vk_c = 0x43;

struct KeyStroke {
  std::uint16_t virtual_key = 0;
  bool key_up = false;  // KEYEVENTF_KEYUP
};

// The events of the one SendInput call, in order; scan code, time and extra information are 0.
constexpr std::array<KeyStroke, 4> copy_shortcut_strokes() {
  return {KeyStroke{vk_control, false}, KeyStroke{vk_c, false}, KeyStroke{vk_c, true},
          KeyStroke{vk_control, true}};
}

}  // namespace tovra::platform
