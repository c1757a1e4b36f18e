/*
 * Asks Windows for the Ctrl keys anew on each poll and keeps nothing between calls, so opening it
 * acquires no resource and has no failure path.
 */
#include "platform/windows/keyboard_state.h"

#include <windows.h>

namespace tovra::platform {
namespace {

class WindowsKeyboardState final : public KeyboardState {
 public:
  bool control_down() override {
    return async_key_down(GetAsyncKeyState(vk_left_control)) ||
           async_key_down(GetAsyncKeyState(vk_right_control));
  }
};

}  // namespace

Result<std::unique_ptr<KeyboardState>> open_keyboard_state() {
  return std::unique_ptr<KeyboardState>(std::make_unique<WindowsKeyboardState>());
}

}  // namespace tovra::platform
