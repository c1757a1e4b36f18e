/*
 * Finds a command by exact, case-sensitive name; the pointer lives only as long as the table.
 */
#include "app/command.h"

namespace tovra::app {

const Command* CommandTable::find(std::string_view name) const {
  for (const Command& command : commands_)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace tovra::app
