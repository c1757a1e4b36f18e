// SyntheticInput: keystrokes sent to the foreground application as if typed. Thread-safe.
// Back ends: X11 (XTest) and Windows (SendInput); the build picks one.
#pragma once

#include <memory>

#include "util/result.h"

namespace tovra::platform {

class SyntheticInput {
 public:
  virtual ~SyntheticInput() = default;
  // Sends the copy shortcut as one batch: Ctrl down, C down, C up, Ctrl up. Best effort: a
  // failure is not reported (the clipboard simply does not change).
  virtual void send_copy_shortcut() = 0;
};

// The synthetic input of this platform. Fails when it is not available (X11: "cannot open
// display" or "XTest extension missing").
Result<std::unique_ptr<SyntheticInput>> open_synthetic_input();

}  // namespace tovra::platform
