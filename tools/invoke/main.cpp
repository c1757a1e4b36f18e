// tovra-invoke: runs the program's setup step on the headless host (data directories from the
// environment, no tray, no key polling), then commands, printing JSON lines on stdout:
//   tovra-invoke [--trace-window] COMMAND 'JSON-ARGUMENTS'
//   tovra-invoke [--trace-window] --stdin     one {"id":..,"cmd":..,"args":{..}} per line
//   tovra-invoke --commands    the command surface, one line: {"commands":{NAME:[KEY,..],..},
//                              "builtins":{NAME:[KEY,..],..}} (the argument keys each reads)
// Each call goes the way the app's page makes it: a built-in "plugin:..." command passes the
// permission table, anything else goes to the dispatcher. In arguments the string "$channel"
// stands for a new channel. Lines: {"channel":N,"message":M}, {"callback":N,"message":M} (what
// a listener's callback N gets), {"event":"NAME","payload":P}, optionally
// {"window":"main","op":..,"values":[..]}, and the answer last, {"ok":V} or {"error":"TEXT"}; in
// --stdin mode each line starts with the call's "id". Exit status 0 after the answers, 2 for a
// usage error.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/setup.h"
#include "host/headless/headless_host.h"
#include "util/dotenv.h"
#include "util/json.h"

namespace {

using tovra::Json;

constexpr int usage_status = 2;

int usage(std::string_view problem) {
  std::fprintf(stderr,
               "tovra-invoke: %.*s\n"
               "usage: tovra-invoke [--trace-window] COMMAND 'JSON-ARGUMENTS'\n"
               "       tovra-invoke [--trace-window] --stdin\n"
               "       tovra-invoke --commands\n",
               static_cast<int>(problem.size()), problem.data());
  return usage_status;
}

// Writes whole lines to stdout, one at a time, and counts the calls still waiting for an answer.
class Output {
 public:
  void line(const Json& value) {
    std::string text = tovra::to_json_text(value);
    text.push_back('\n');
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  void call_started() {
    std::lock_guard lock(mutex_);
    ++open_calls_;
  }
  void call_answered() {
    {
      std::lock_guard lock(mutex_);
      --open_calls_;
    }
    settled_.notify_all();
  }
  void wait_until_answered() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return open_calls_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  int open_calls_ = 0;
};

// A line with the call's id as its first member (none in single-command mode).
Json tagged(const std::optional<Json>& id, const Json& line) {
  if (!id) return line;
  Json tagged_line = Json::object();
  tagged_line["id"] = *id;
  for (const auto& [key, value] : line.items()) tagged_line[key] = value;
  return tagged_line;
}

Json answer_line(const tovra::app::Answer& answer) {
  if (answer) return Json{{"ok", *answer}};
  return Json{{"error", answer.error()}};
}

class Session {
 public:
  explicit Session(bool trace_window)
      : host_({.sink = [this](const Json& line) { on_host_line(line); },
               .window_observer = trace_window ? window_tracer() : nullptr,
               .on_exit =
                   [this](int status) {
                     end_process(Json{{"exit", status}});
                   },
               .on_restart =
                   [this] {
                     end_process(Json{{"restart", true}});
                   }}) {
    dispatcher_.emplace(tovra::app::make_command_table(), host_, state_);
    host_.run_on_ui_and_wait([this] {
      host_.set_command_router([this](const std::string& name, Json args, auto reply) {
        return dispatcher_->dispatch(name, std::move(args), std::move(reply));
      });
      tovra::app::setup_or_exit(host_, state_, tovra::app::headless_setup_steps());
      host_.accept_calls();
    });
  }

  // Starts one call on the UI-thread stand-in, as the app's page makes it; its answer is
  // written when it comes.
  void start(std::optional<Json> id, std::string command, Json args) {
    args = with_channels(std::move(args), id);
    output_.call_started();
    host_.post_to_ui(
        [this, id = std::move(id), command = std::move(command), args = std::move(args)]() mutable {
          current_call_ = id;
          auto reply = [this, id](tovra::app::Answer answer) {
            output_.line(tagged(id, answer_line(answer)));
            output_.call_answered();
          };
          host_.handle_call({std::move(command), std::move(args), true}, std::move(reply));
          current_call_.reset();
        });
  }

  void wait_until_answered() { output_.wait_until_answered(); }
  Output& output() { return output_; }

 private:
  std::function<void(const tovra::host::headless::WindowOperation&)> window_tracer() {
    return [this](const tovra::host::headless::WindowOperation& op) {
      on_host_line(Json{{"window", "main"}, {"op", op.name}, {"values", op.values}});
    };
  }

  // Events come from UI-thread work and belong to the sync call running there, if any.
  void on_host_line(const Json& line) {
    std::optional<Json> id;
    if (line.contains("channel")) {
      std::lock_guard lock(channels_mutex_);
      auto owner = channel_owners_.find(line["channel"].get<int64_t>());
      if (owner != channel_owners_.end()) id = owner->second;
    } else if (host_.on_ui_thread()) {
      id = current_call_;
    }
    output_.line(tagged(id, line));
  }

  Json with_channels(Json value, const std::optional<Json>& id) {
    if (value.is_string() && value.get<std::string>() == "$channel") {
      Json reference = host_.new_channel();
      if (id) {
        std::lock_guard lock(channels_mutex_);
        channel_owners_[reference["__channel"].get<int64_t>()] = *id;
      }
      return reference;
    }
    if (value.is_object() || value.is_array())
      for (auto& member : value) member = with_channels(std::move(member), id);
    return value;
  }

  [[noreturn]] void end_process(const Json& line) {
    output_.line(tagged(current_call_, line));
    std::fflush(nullptr);
    std::_Exit(0);  // the program ends here too; its clean-up is the operating system's
  }

  Output output_;
  std::mutex channels_mutex_;
  std::map<int64_t, Json> channel_owners_;
  std::optional<Json> current_call_;  // UI thread only
  tovra::app::SharedState state_;
  tovra::host::headless::HeadlessHost host_;
  std::optional<tovra::app::Dispatcher> dispatcher_;
};

int run_one(bool trace_window, std::string command, std::string_view arguments) {
  auto args = tovra::parse_json(arguments);
  if (!args) return usage("the arguments are not JSON: " + args.error());
  if (!args->is_object()) return usage("the arguments must be one JSON object");
  Session session(trace_window);
  session.start(std::nullopt, std::move(command), std::move(*args));
  session.wait_until_answered();
  return 0;
}

// One call per input line; a line that is not a call gets an error line of its own.
int run_stdin(bool trace_window) {
  Session session(trace_window);
  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto call = tovra::parse_json(text);
    if (!call) {
      session.output().line(Json{{"error", "invalid input line: " + call.error()}});
      continue;
    }
    std::optional<Json> id;
    if (call->is_object() && call->contains("id")) id = (*call)["id"];
    if (!call->is_object() || !call->contains("cmd") || !(*call)["cmd"].is_string()) {
      session.output().line(tagged(id, Json{{"error", "invalid input line: " + text}}));
      continue;
    }
    Json args = call->contains("args") ? (*call)["args"] : Json::object();
    session.start(id ? id : Json(nullptr), (*call)["cmd"].get<std::string>(), std::move(args));
  }
  session.wait_until_answered();
  return 0;
}

// The program's commands and the host's built-ins with the argument keys each reads; nothing is
// started. The page's command map is checked against it (tests/integration/app).
int print_commands() {
  const tovra::app::CommandTable table = tovra::app::make_command_table();
  Json commands = Json::object();
  for (const tovra::app::Command& command : table.all())
    commands[command.name] = command.page_keys;
  Json builtins = Json::object();
  for (const tovra::host::BuiltinSignature& builtin : tovra::host::PageHost::builtin_signatures())
    builtins[std::string(builtin.name)] = builtin.keys;
  std::printf("%s\n",
              tovra::to_json_text({{"commands", commands}, {"builtins", builtins}}).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  bool trace_window = !words.empty() && words.front() == "--trace-window";
  if (trace_window) words.erase(words.begin());

  std::error_code no_cwd;
  tovra::apply_dotenv(std::filesystem::current_path(no_cwd));

  if (words.size() == 1 && words[0] == "--stdin") return run_stdin(trace_window);
  if (words.size() == 1 && words[0] == "--commands" && !trace_window) return print_commands();
  if (words.size() == 2 && !words[0].starts_with("--"))
    return run_one(trace_window, std::string(words[0]), words[1]);
  return usage("expected COMMAND and JSON-ARGUMENTS, or --stdin");
}
