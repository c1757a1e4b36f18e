#include "app/dispatcher.h"

#include <exception>
#include <memory>
#include <utility>

#include "host/runtime.h"

namespace tovra::app {

namespace {

// Runs the handler and turns an escaping exception into an error answer, so that every call is
// answered exactly once whatever the handler does.
Answer run_handler(const Handler& handler, Invocation& call) {
  try {
    return handler(call);
  } catch (const std::exception& failure) {
    return error("command " + call.command() + " failed: " + failure.what());
  } catch (...) {
    return error("command " + call.command() + " failed");
  }
}

}  // namespace

Dispatcher::Dispatcher(CommandTable table, host::Host& app, SharedState& state)
    : table_(std::move(table)), app_(app), state_(state) {}

bool Dispatcher::dispatch(const std::string& name, Json args, std::function<void(Answer)> reply) {
  const Command* command = table_.find(name);
  if (!command) return false;

  if (command->runs_on == RunsOn::ui_thread) {
    Invocation call(command->name, std::move(args), app_, state_);
    reply(run_handler(command->handler, call));
    return true;
  }

  // The task owns everything it uses: the arguments, the reply and its own copy of the handler.
  // The reply is shared so that a task that cannot be started is still answered.
  auto shared_reply = std::make_shared<std::function<void(Answer)>>(std::move(reply));
  auto task = [handler = command->handler, command_name = command->name, args = std::move(args),
               shared_reply, &app = app_, &state = state_]() mutable {
    Invocation call(std::move(command_name), std::move(args), app, state);
    Answer answer = run_handler(handler, call);
    try {
      (*shared_reply)(std::move(answer));
    } catch (...) {
      // The page is gone; there is nobody left to answer.
    }
  };
  try {
    app_.runtime().spawn(std::move(task));
  } catch (const std::exception& failure) {
    (*shared_reply)(error("failed to spawn task: " + std::string(failure.what())));
  }
  return true;
}

}  // namespace tovra::app
