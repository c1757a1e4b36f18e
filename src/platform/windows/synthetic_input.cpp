/*
 * Turns the fixed list of key strokes into INPUT records and injects them into the system's
 * keyboard input; the object holds no state.
 */
#include "platform/windows/synthetic_input.h"

#include <windows.h>

namespace tovra::platform {
namespace {

class WindowsInput final : public SyntheticInput {
 public:
  void send_copy_shortcut() override {
    constexpr auto strokes = copy_shortcut_strokes();
    std::array<INPUT, strokes.size()> inputs{};
    for (size_t i = 0; i < strokes.size(); ++i) {
      inputs[i].type = INPUT_KEYBOARD;
      inputs[i].ki.wVk = strokes[i].virtual_key;
      inputs[i].ki.wScan = 0;
      inputs[i].ki.dwFlags = strokes[i].key_up ? KEYEVENTF_KEYUP : 0;
      inputs[i].ki.time = 0;
      inputs[i].ki.dwExtraInfo = 0;
    }
    // One call keeps the four events together, so other input cannot fall between Ctrl going down
    // and coming up.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }
};

}  // namespace

Result<std::unique_ptr<SyntheticInput>> open_synthetic_input() {
  return std::unique_ptr<SyntheticInput>(std::make_unique<WindowsInput>());
}

}  // namespace tovra::platform
