#include "app/command.h"

namespace tovra::app {

void CommandTable::add(Command command) {
  commands_.push_back(std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  for (const Command& command : commands_)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace tovra::app
