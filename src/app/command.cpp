#include "app/command.h"

namespace tovra::app {

Error Invocation::invalid_argument(std::string_view key, std::string_view reason) const {
  return error("invalid args `" + std::string(key) + "` for command `" + command_ +
               "`: " + std::string(reason));
}

Error Invocation::missing_state(std::string_view argument_name) const {
  return error("state not managed for field `" + std::string(argument_name) + "` on command `" +
               command_ + "`");
}

const Json* Invocation::present(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<const Json*> Invocation::required(std::string_view key) const {
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return &*it;
  }
  return invalid_argument(key, "command " + command_ + " missing required key " + std::string(key));
}

Result<std::string> Invocation::text(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_string()) return invalid_argument(key, invalid_json_type(**value, "a string"));
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> Invocation::optional_text(std::string_view key) const {
  const Json* value = present(key);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return invalid_argument(key, invalid_json_type(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

namespace {
Result<std::vector<std::string>> read_texts(const Invocation& call, std::string_view key,
                                            const Json& value) {
  if (!value.is_array()) return call.invalid_argument(key, invalid_json_type(value, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) return call.invalid_argument(key, invalid_json_type(item, "a string"));
    texts.push_back(item.get<std::string>());
  }
  return texts;
}
}  // namespace

Result<std::vector<std::string>> Invocation::texts(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::move(value).take_error();
  return read_texts(*this, key, **value);
}

Result<std::optional<std::vector<std::string>>> Invocation::optional_texts(
    std::string_view key) const {
  const Json* value = present(key);
  if (!value) return std::optional<std::vector<std::string>>();
  auto texts = read_texts(*this, key, *value);
  if (!texts) return std::move(texts).take_error();
  return std::optional<std::vector<std::string>>(std::move(texts).value());
}

Result<bool> Invocation::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_boolean())
    return invalid_argument(key, invalid_json_type(**value, "a boolean"));
  return (*value)->get<bool>();
}

Result<double> Invocation::number(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_number()) return invalid_argument(key, invalid_json_type(**value, "f64"));
  return (*value)->get<double>();
}

Result<std::shared_ptr<host::Channel>> Invocation::channel(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::move(value).take_error();
  if (auto channel = app_.channel_from(**value)) return channel;
  return invalid_argument(key, invalid_json_type(**value, "a channel reference"));
}

Result<Json> Invocation::objects(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_array()) return invalid_argument(key, invalid_json_type(**value, "a sequence"));
  for (const Json& item : **value)
    if (!item.is_object()) return invalid_argument(key, invalid_json_type(item, "a map"));
  return **value;
}

void CommandTable::add(Command command) {
  commands_.push_back(std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  for (const Command& command : commands_)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace tovra::app
