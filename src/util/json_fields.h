// JsonFields reads the members of one JSON object by key and kind: the program's one reader of
// the page's command arguments and of the records inside them. For an optional member an
// absent key and a JSON null are both "none"; a required member that is absent fails with the
// caller's missing-key text; any other failure is the reader's reason ("invalid type: null,
// expected a string"), for the caller to name what it read. A value that is not an object has no
// members. It reads a Json that the caller keeps alive; thread-safe as reading a Json is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace tovra {

class JsonFields {
 public:
  using MissingText = std::function<std::string(std::string_view key)>;

  JsonFields(const Json& object, MissingText missing)
      : object_(object), missing_(std::move(missing)) {}

  // The member, present (null included), or the missing-key text.
  Result<const Json*> required(std::string_view key) const;
  // The member, or null when it is absent or JSON null.
  const Json* optional(std::string_view key) const;

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  Result<std::optional<std::vector<std::string>>> optional_texts(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  // A JSON integer that fits 64 signed bits.
  Result<std::int64_t> integer(std::string_view key) const;

 private:
  const Json& object_;
  MissingText missing_;
};

// The arguments of one call of the command `command`, read by key through JsonFields: every
// failure reads "invalid args `KEY` for command `COMMAND`: REASON", a missing key's reason being
// "command COMMAND missing required key KEY". The program's commands and the host's built-in
// commands read their arguments so. It reads a Json that the caller keeps alive.
class CommandArguments {
 public:
  CommandArguments(const Json& args, std::string command);

  template <class T>
  Result<T> read(std::string_view key,
                 Result<T> (JsonFields::*reader)(std::string_view) const) const {
    return named(key, (fields_.*reader)(key));
  }
  // `read`, the reading of `key` done some other way, with its failure named as above.
  template <class T>
  Result<T> named(std::string_view key, Result<T> read) const {
    if (!read) return invalid(key, read.error());
    return read;
  }
  Error invalid(std::string_view key, std::string_view reason) const;
  const JsonFields& fields() const { return fields_; }

 private:
  std::string command_;
  JsonFields fields_;
};

// An array of objects, each still to be read by a JsonFields of its own; the failure is the
// reader's reason.
Result<std::vector<const Json*>> json_objects(const Json& value);

}  // namespace tovra
