// The copy shortcut through the XTest extension, on a display connection of its own that a
// mutex serialises. Thread-safe.
#pragma once

#include <memory>

#include "platform/synthetic_input.h"
#include "util/result.h"

namespace tovra::platform {

// Opens a connection to $DISPLAY; fails with "cannot open display" or "XTest extension missing".
Result<std::unique_ptr<SyntheticInput>> open_xtest_input();

}  // namespace tovra::platform
