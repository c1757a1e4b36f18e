// Invocation: one call of a command, and the one way its inputs are read: the page's arguments
// by key and kind (util/json_fields.h), the registered shared objects by type, the application
// handle. A page argument that cannot be read fails with the invalid-arguments text, which names
// the key and the command and gives the JSON reader's reason; a missing shared object fails with
// the text naming its argument name. Used by one call on one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared_state.h"
#include "host/host.h"
#include "store/records.h"
#include "util/json.h"
#include "util/json_fields.h"
#include "util/result.h"

namespace tovra::app {

class Invocation {
 public:
  Invocation(std::string command, Json args, host::Host& app, SharedState& state)
      : command_(std::move(command)), args_(std::move(args)), app_(app), state_(state) {}

  const std::string& command() const { return command_; }
  host::Host& app() { return app_; }

  // The page argument `key`, read by one of JsonFields' readers (util/json_fields.h).
  template <class T>
  Result<T> argument(std::string_view key,
                     Result<T> (JsonFields::*read)(std::string_view) const) const {
    return arguments().read(key, read);
  }
  Result<std::shared_ptr<host::Channel>> channel(std::string_view key) const;
  Result<std::vector<store::SaveMessagePayload>> payloads(std::string_view key) const;

  // The registered object of type T, named `argument_name` in the missing-object text.
  template <class T>
  Result<T*> state(std::string_view argument_name) const {
    if (T* object = state_.find<T>()) return object;
    return missing_state(argument_name);
  }

 private:
  CommandArguments arguments() const { return CommandArguments(args_, command_); }
  Error missing_state(std::string_view argument_name) const;

  std::string command_;
  Json args_;
  host::Host& app_;
  SharedState& state_;
};

}  // namespace tovra::app
