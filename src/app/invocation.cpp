#include "app/invocation.h"

namespace tovra::app {

Error Invocation::invalid_argument(std::string_view key, std::string_view reason) const {
  return error("invalid args `" + std::string(key) + "` for command `" + command_ +
               "`: " + std::string(reason));
}

Error Invocation::missing_state(std::string_view argument_name) const {
  return error("state not managed for field `" + std::string(argument_name) + "` on command `" +
               command_ + "`");
}

JsonFields Invocation::fields() const {
  return JsonFields(args_, [this](std::string_view key) {
    return "command " + command_ + " missing required key " + std::string(key);
  });
}

Result<std::shared_ptr<host::Channel>> Invocation::channel(std::string_view key) const {
  auto value = named(key, fields().required(key));
  if (!value) return std::move(value).take_error();
  if (auto channel = app_.channel_from(**value)) return channel;
  return invalid_argument(key, invalid_json_type(**value, "a channel reference"));
}

Result<std::vector<store::SaveMessagePayload>> Invocation::payloads(std::string_view key) const {
  auto value = named(key, fields().required(key));
  if (!value) return std::move(value).take_error();
  return named(key, store::payloads_from_json(**value));
}

}  // namespace tovra::app
