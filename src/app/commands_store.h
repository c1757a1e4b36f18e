// The history commands (save, persist, list, load, delete) and generate_title. The history
// commands run on the UI thread and hold the Database lock for their whole run; generate_title
// runs as an async task and takes the lock only for its one update.
#pragma once

#include "app/command.h"

namespace tovra::app {

void register_store_commands(CommandTable& table);

}  // namespace tovra::app
