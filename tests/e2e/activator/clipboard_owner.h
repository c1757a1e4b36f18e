// The X window that owns the CLIPBOARD selection now (0 when none), kept apart from gtest,
// whose names clash with Xlib's macros.
#pragma once

namespace tovra::testing {

unsigned long clipboard_owner();

}  // namespace tovra::testing
