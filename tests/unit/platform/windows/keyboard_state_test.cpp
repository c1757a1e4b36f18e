// The Windows key state: the bit it looks at, and Ctrl presses made with SendInput seen through
// GetAsyncKeyState (Wine keeps the key state with its X display: run on the test desktop).
#include "platform/windows/keyboard_state.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

namespace tovra::platform {
namespace {

TEST(WindowsKeys, DownOnlyWhenTheMostSignificantBitIsSet) {
  struct Case {
    std::uint16_t state;
    bool down;
  };
  const Case cases[] = {{.state = 0x0000, .down = false},
                        {.state = 0x0001, .down = false},  // pressed since an earlier call only
                        {.state = 0x8000, .down = true},
                        {.state = 0x8001, .down = true},
                        {.state = 0x7fff, .down = false}};
  for (const auto& c : cases)
    EXPECT_EQ(async_key_down(static_cast<std::int16_t>(c.state)), c.down) << c.state;
}

void send_key(std::uint16_t virtual_key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  // The right Ctrl key is an extended key; without the flag it counts as the left one.
  if (virtual_key == VK_RCONTROL) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  ASSERT_EQ(SendInput(1, &input, sizeof(INPUT)), 1u);
}

// The key state settles a little after SendInput returns.
bool settles_at(KeyboardState& keys, bool down) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (keys.control_down() != down) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // And stays there.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return keys.control_down() == down;
}

class WindowsKeyState : public ::testing::Test {
 protected:
  void TearDown() override {
    send_key(VK_LCONTROL, true);
    send_key(VK_RCONTROL, true);
  }
};

TEST_F(WindowsKeyState, EitherCtrlKeyHeldReadsAsDown) {
  auto keys = open_keyboard_state();
  ASSERT_TRUE(keys) << keys.error();
  KeyboardState& state = **keys;
  ASSERT_TRUE(settles_at(state, false)) << "Ctrl held before the test";

  struct Step {
    std::uint16_t key;
    bool up;
    bool control_down;
  };
  const Step steps[] = {
      {.key = VK_LCONTROL, .up = false, .control_down = true},
      {.key = VK_LCONTROL, .up = true, .control_down = false},
      {.key = VK_RCONTROL, .up = false, .control_down = true},
      {.key = VK_RCONTROL, .up = true, .control_down = false},
      // The right key is read while the left one is up.
      {.key = VK_LCONTROL, .up = false, .control_down = true},
      {.key = VK_RCONTROL, .up = false, .control_down = true},
      {.key = VK_LCONTROL, .up = true, .control_down = true},
      {.key = VK_RCONTROL, .up = true, .control_down = false},
  };
  int index = 0;
  for (const auto& step : steps) {
    send_key(step.key, step.up);
    EXPECT_TRUE(settles_at(state, step.control_down)) << "step " << index;
    ++index;
  }
}

}  // namespace
}  // namespace tovra::platform
