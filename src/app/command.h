// The command surface: a named command, where it runs, and the Invocation through which its
// handler reads the page's arguments and the shared objects in the order of its table. The
// first input that cannot be read fails the call with the invalid-arguments text; the handler
// returns that failure unchanged (TOVRA_TRY) so the dispatcher rejects the call with it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared_state.h"
#include "host/host.h"
#include "util/json.h"
#include "util/result.h"

namespace tovra::app {

enum class RunsOn { ui_thread, async_task };

class Invocation {
 public:
  Invocation(std::string command, Json args, host::Host& app, SharedState& state)
      : command_(std::move(command)), args_(std::move(args)), app_(app), state_(state) {}

  const std::string& command() const { return command_; }
  host::Host& app() { return app_; }
  const Json& args() const { return args_; }

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  Result<std::optional<std::vector<std::string>>> optional_texts(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::shared_ptr<host::Channel>> channel(std::string_view key) const;
  // A required array of objects, returned as JSON for the record's own reader.
  Result<Json> objects(std::string_view key) const;

  // The invalid-arguments text for `key` with the JSON reader's reason.
  Error invalid_argument(std::string_view key, std::string_view reason) const;

  // The registered object of type T, named `argument_name` in the missing-object text.
  template <class T>
  Result<T*> state(std::string_view argument_name) const {
    if (T* object = state_.find<T>()) return object;
    return missing_state(argument_name);
  }

 private:
  Error missing_state(std::string_view argument_name) const;
  Result<const Json*> required(std::string_view key) const;
  const Json* present(std::string_view key) const;  // null when absent or JSON null

  std::string command_;
  Json args_;
  host::Host& app_;
  SharedState& state_;
};

using Answer = Result<Json>;
using Handler = std::function<Answer(Invocation&)>;

struct Command {
  std::string name;
  RunsOn runs_on;
  Handler handler;
};

// The program's commands by exact name.
class CommandTable {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;
  const std::vector<Command>& all() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

}  // namespace tovra::app
