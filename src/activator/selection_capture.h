// The selection of the foreground application, captured through the clipboard: save what it
// holds, send the copy shortcut, re-read its text until it changes, and after a change give back
// what was saved.
// Blocks the calling thread (up to 205 ms of waits plus the clipboard helpers); keeps no state.
// Two captures must not overlap: the caller serialises them.
#pragma once

#include <array>
#include <chrono>

#include "activator/clock.h"
#include "overlay/overlay.h"
#include "platform/clipboard.h"
#include "platform/synthetic_input.h"

namespace tovra::activator {

// The waits before the re-reads, in order.
inline constexpr std::array<std::chrono::milliseconds, 4> reread_waits{
    std::chrono::milliseconds{15}, std::chrono::milliseconds{30}, std::chrono::milliseconds{60},
    std::chrono::milliseconds{100}};

// `selected_text` is the copied text trimmed, or absent when the clipboard did not change or the
// copy trims to nothing.
overlay::CapturedContext capture_selected_text_via_copy(platform::Clipboard& clipboard,
                                                        platform::SyntheticInput& input,
                                                        Clock& clock);

}  // namespace tovra::activator
