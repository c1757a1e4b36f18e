// The command surface's building blocks. A Command is declared once, by `command(name, runs_on,
// handler, inputs...)`: its exact name, where it runs, and its inputs in reading order, each one
// of the kinds in `input` (page arguments by key, shared objects by argument name, the
// application handle). Its handler takes those inputs' values as parameters in the same order,
// checked when it compiles; the inputs are read one by one through the Invocation, the first that
// cannot be read answers the call with its failure, and the handler runs only when all were read.
// The table is built once at start-up and read-only afterwards.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/invocation.h"

namespace tovra::app {

enum class RunsOn { ui_thread, async_task };

using Answer = Result<Json>;
using Handler = std::function<Answer(Invocation&)>;

struct Command {
  std::string name;
  RunsOn runs_on;
  Handler handler;                     // reads the inputs, then runs the command's body
  std::vector<std::string> page_keys;  // the page argument keys it reads, in reading order
};

// The program's commands by exact name.
class CommandTable {
 public:
  CommandTable() = default;
  explicit CommandTable(std::vector<Command> commands) : commands_(std::move(commands)) {}

  const Command* find(std::string_view name) const;
  const std::vector<Command>& all() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

// The kinds of input, each with the type of its value and reading it from one Invocation. A
// table names its inputs by kind and key: `Text{"message"}`,
// `Shared<engine::HttpClient>{"client"}`.
namespace input {

// A page argument read by one of JsonFields' readers.
template <class V, Result<V> (JsonFields::*read_member)(std::string_view) const>
struct PageArgument {
  using Value = V;
  std::string_view key;
  Result<Value> read(Invocation& call) const { return call.argument(key, read_member); }
};

using Text = PageArgument<std::string, &JsonFields::text>;
using OptionalText = PageArgument<std::optional<std::string>, &JsonFields::optional_text>;
using Texts = PageArgument<std::vector<std::string>, &JsonFields::texts>;
using OptionalTexts =
    PageArgument<std::optional<std::vector<std::string>>, &JsonFields::optional_texts>;
using Boolean = PageArgument<bool, &JsonFields::boolean>;
using Number = PageArgument<double, &JsonFields::number>;

// The page's channel reference, as the host's channel.
struct Channel {
  using Value = std::shared_ptr<host::Channel>;
  std::string_view key;
  Result<Value> read(Invocation& call) const { return call.channel(key); }
};

// An array of message records (store/records.h).
struct Payloads {
  using Value = std::vector<store::SaveMessagePayload>;
  std::string_view key;
  Result<Value> read(Invocation& call) const { return call.payloads(key); }
};

// A registered shared object, named `argument_name` in the missing-object text.
template <class T>
struct Shared {
  using Value = std::reference_wrapper<T>;
  std::string_view argument_name;
  Result<Value> read(Invocation& call) const {
    auto object = call.state<T>(argument_name);
    if (!object) return std::move(object).take_error();
    return std::ref(**object);
  }
};

struct AppHandle {
  using Value = std::reference_wrapper<host::Host>;
  Result<Value> read(Invocation& call) const { return std::ref(call.app()); }
};

}  // namespace input

namespace detail {

template <class Body, class... Values>
Answer read_then_run(Invocation&, const Body& body, std::tuple<Values...> values) {
  return std::apply(body, std::move(values));
}

template <class Body, class... Values, class Next, class... Rest>
Answer read_then_run(Invocation& call, const Body& body, std::tuple<Values...> values,
                     const Next& next, const Rest&... rest) {
  auto value = next.read(call);
  if (!value) return std::move(value).take_error();
  return read_then_run(
      call, body,
      std::tuple_cat(std::move(values), std::tuple<typename Next::Value>(std::move(value).value())),
      rest...);
}

// The page argument keys among `inputs`: the kinds read from the page have a `key`.
template <class... Inputs>
std::vector<std::string> page_keys_of(const Inputs&... inputs) {
  std::vector<std::string> keys;
  (
      [&] {
        if constexpr (requires { inputs.key; }) keys.emplace_back(inputs.key);
      }(),
      ...);
  return keys;
}

}  // namespace detail

template <class Body, class... Inputs>
Command command(std::string_view name, RunsOn runs_on, Body body, Inputs... inputs) {
  static_assert(std::is_invocable_r_v<Answer, const Body&, typename Inputs::Value...>,
                "the handler takes the values of the command's inputs, in their reading order");
  return {std::string(name), runs_on,
          [body = std::move(body), inputs = std::make_tuple(inputs...)](Invocation& call) {
            return std::apply(
                [&](const auto&... each) {
                  return detail::read_then_run(call, body, std::tuple<>(), each...);
                },
                inputs);
          },
          detail::page_keys_of(inputs...)};
}

}  // namespace tovra::app
