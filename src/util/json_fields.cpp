/*
 * Reads JSON values of a fixed kind out of an object, returning failures as error texts rather
 * than exceptions. A JsonFields getter passes its key and a small converter to read_required or
 * read_optional, which look the member up and then convert it. The converters test the type before
 * calling get, because get throws on a mismatch. CommandArguments supplies the missing-key text
 * and wraps failures with the key and command name.
 */
#include "util/json_fields.h"

namespace tovra {

namespace {

Error wrong_type(const Json& value, std::string_view expected) {
  return error(invalid_json_type(value, expected));
}

Result<std::string> json_text(const Json& value) {
  if (!value.is_string()) return wrong_type(value, "a string");
  return value.get<std::string>();
}

Result<std::vector<std::string>> json_texts(const Json& value) {
  if (!value.is_array()) return wrong_type(value, "a sequence");
  std::vector<std::string> texts;
  texts.reserve(value.size());
  // The first item that is not a string fails the whole read, so a caller never gets a partial
  // list; an empty array gives an empty list.
  for (const Json& item : value) {
    if (!item.is_string()) return wrong_type(item, "a string");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

Result<bool> json_boolean(const Json& value) {
  if (!value.is_boolean()) return wrong_type(value, "a boolean");
  return value.get<bool>();
}

Result<double> json_number(const Json& value) {
  if (!value.is_number()) return wrong_type(value, "f64");
  return value.get<double>();
}

Result<std::int64_t> json_integer(const Json& value) {
  // Unsigned values count as integers in the library, so this range check must come first:
  // 9223372036854775808 would otherwise pass the next test and turn negative in get. A float such
  // as 1.0 is refused below as a wrong type.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return error("invalid value: number `" + value.dump() + "`, expected i64");
  if (!value.is_number_integer()) return wrong_type(value, "i64");
  return value.get<std::int64_t>();
}

template <class T>
Result<T> read_required(const JsonFields& fields, std::string_view key,
                        Result<T> (*read)(const Json&)) {
  // A member that is present but null gets past this lookup and is refused by the converter as an
  // invalid type.
  auto value = fields.required(key);
  if (!value) return std::move(value).take_error();
  return read(**value);
}

template <class T>
Result<std::optional<T>> read_optional(const JsonFields& fields, std::string_view key,
                                       Result<T> (*read)(const Json&)) {
  const Json* value = fields.optional(key);
  // Absence is a success holding no value; a present member of the wrong kind is still a failure.
  if (!value) return std::optional<T>();
  auto read_value = read(*value);
  if (!read_value) return std::move(read_value).take_error();
  return std::optional<T>(std::move(read_value).value());
}

}  // namespace

Result<std::vector<const Json*>> json_objects(const Json& value) {
  if (!value.is_array()) return wrong_type(value, "a sequence");
  std::vector<const Json*> objects;
  objects.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_object()) return wrong_type(item, "a map");
    // The pointers lead into the caller's array, so they dangle once that array is changed or
    // destroyed.
    objects.push_back(&item);
  }
  return objects;
}

Result<const Json*> JsonFields::required(std::string_view key) const {
  if (object_.is_object()) {
    auto it = object_.find(key);
    if (it != object_.end()) return &*it;
  }
  // A value that is not an object ends here too, with the same missing-key text.
  return error(missing_(key));
}

const Json* JsonFields::optional(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::string> JsonFields::text(std::string_view key) const {
  return read_required(*this, key, json_text);
}

Result<std::optional<std::string>> JsonFields::optional_text(std::string_view key) const {
  return read_optional(*this, key, json_text);
}

Result<std::vector<std::string>> JsonFields::texts(std::string_view key) const {
  return read_required(*this, key, json_texts);
}

Result<std::optional<std::vector<std::string>>> JsonFields::optional_texts(
    std::string_view key) const {
  return read_optional(*this, key, json_texts);
}

Result<bool> JsonFields::boolean(std::string_view key) const {
  return read_required(*this, key, json_boolean);
}

Result<double> JsonFields::number(std::string_view key) const {
  return read_required(*this, key, json_number);
}

Result<std::int64_t> JsonFields::integer(std::string_view key) const {
  return read_required(*this, key, json_integer);
}

// The lambda copies command_, not the parameter, which has already been moved from. This relies on
// command_ being declared before fields_, since members are initialised in declaration order.
CommandArguments::CommandArguments(const Json& args, std::string command)
    : command_(std::move(command)), fields_(args, [command = command_](std::string_view key) {
        return "command " + command + " missing required key " + std::string(key);
      }) {}

Error CommandArguments::invalid(std::string_view key, std::string_view reason) const {
  return error("invalid args `" + std::string(key) + "` for command `" + command_ +
               "`: " + std::string(reason));
}

}  // namespace tovra
