// SyntheticInput: keystrokes sent to the foreground application as if typed. Thread-safe.
#pragma once

namespace tovra::platform {

class SyntheticInput {
 public:
  virtual ~SyntheticInput() = default;
  // Sends the copy shortcut as one batch: Ctrl down, C down, C up, Ctrl up. Best effort: a
  // failure is not reported (the clipboard simply does not change).
  virtual void send_copy_shortcut() = 0;
};

}  // namespace tovra::platform
