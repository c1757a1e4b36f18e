// Dispatcher: routes a page call to one of the program's commands. Sync commands run at once
// on the calling (UI) thread; each async command runs as its own task on the runtime and reads
// its inputs there. Every handled call is answered exactly once through `reply`, which for async
// commands is called from the task's thread (the host forwards it to the UI thread in order).
#pragma once

#include <functional>
#include <string>

#include "app/command.h"

namespace tovra::app {

class Dispatcher {
 public:
  Dispatcher(CommandTable table, host::Host& app, SharedState& state);

  // False when `name` is not one of the program's commands; `reply` is then never called.
  bool dispatch(const std::string& name, Json args, std::function<void(Answer)> reply);

 private:
  CommandTable table_;
  host::Host& app_;
  SharedState& state_;
};

}  // namespace tovra::app
