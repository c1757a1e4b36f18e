/*
 * Reads the page arguments whose value another part has to interpret: the host turns a reference
 * into a channel, the store turns JSON into messages. Either way a failure goes back through
 * CommandArguments under the argument's key.
 */
#include "app/invocation.h"

namespace tovra::app {

Error Invocation::missing_state(std::string_view argument_name) const {
  return error("state not managed for field `" + std::string(argument_name) + "` on command `" +
               command_ + "`");
}

Result<std::shared_ptr<host::Channel>> Invocation::channel(std::string_view key) const {
  const CommandArguments args = arguments();
  auto value = args.named(key, args.fields().required(key));
  if (!value) return std::move(value).take_error();
  // A null channel means the host did not resolve the value, which then falls through to the type
  // error.
  if (auto channel = app_.channel_from(**value)) return channel;
  return args.invalid(key, invalid_json_type(**value, "a channel reference"));
}

Result<std::vector<store::SaveMessagePayload>> Invocation::payloads(std::string_view key) const {
  const CommandArguments args = arguments();
  auto value = args.named(key, args.fields().required(key));
  if (!value) return std::move(value).take_error();
  return args.named(key, store::payloads_from_json(**value));
}

}  // namespace tovra::app
