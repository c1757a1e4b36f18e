// The overlay window's commands and the six permission commands, all run on the UI thread.
// Registered into the command table once at start-up.
#pragma once

#include "app/command.h"

namespace tovra::app {

void register_overlay_commands(CommandTable& table);

}  // namespace tovra::app
