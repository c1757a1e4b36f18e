// The selection of the application that has the keyboard focus, taken without harm to it: from
// the system's own selection when that belongs to the focused application (no key sent, the
// clipboard untouched); otherwise through the copy shortcut and the clipboard, except in a
// terminal, where Ctrl+C would interrupt the running program and nothing is taken. An old
// selection of another application is never quoted.
// Blocks the calling thread like the copy capture; keeps no state. The caller serialises calls.
#pragma once

#include "activator/clock.h"
#include "overlay/overlay.h"
#include "platform/clipboard.h"
#include "platform/primary_selection.h"
#include "platform/synthetic_input.h"

namespace tovra::activator {

// Whether two windows belong to one application: the same display connection, the same group
// leader, or the same process id on the same named host.
bool same_client(const platform::ClientIdentity& a, const platform::ClientIdentity& b);

// `primary` null: the system has no such selection, and the copy capture runs as it is.
overlay::CapturedContext capture_focused_selection(platform::PrimarySelection* primary,
                                                   platform::Clipboard& clipboard,
                                                   platform::SyntheticInput& input, Clock& clock);

}  // namespace tovra::activator
