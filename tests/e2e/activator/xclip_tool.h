// The clipboard as other applications see it, through xclip: what a test puts there before a
// gesture and what it finds there afterwards. xclip -i leaves a child behind that serves one
// target until another client takes the clipboard.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clipboard_owner.h"
#include "platform/process.h"

namespace tovra::testing {

class XclipTool {
 public:
  // Puts `data` on the clipboard as `target` and waits until xclip's child owns it; false when
  // xclip failed.
  bool put(const std::string& data, const std::string& target = "UTF8_STRING") {
    unsigned long before = clipboard_owner();
    platform::ProcessSpec spec = spec_for({"-t", target, "-i"});
    spec.stdin_mode = platform::StreamMode::piped;
    spec.stdin_text = data;
    spec.stdout_mode = platform::StreamMode::null_device;
    spec.stderr_mode = platform::StreamMode::null_device;
    auto output = runner_->run(spec);
    if (!output.ok() || output->exit_status != 0) return false;
    // The child takes the clipboard after its parent has ended (a hang guard, not a timing).
    for (int i = 0; i < 500 && clipboard_owner() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return clipboard_owner() != before;
  }
  // The clipboard's data as `target`, or none when the owner gave none (or there is no owner).
  std::optional<std::string> get(const std::string& target = "UTF8_STRING") {
    auto output = runner_->run(spec_for({"-t", target, "-o"}));
    if (!output.ok() || output->exit_status != 0) return std::nullopt;
    return output->stdout_text;
  }
  std::vector<std::string> targets() {
    std::vector<std::string> names;
    std::istringstream lines(get("TARGETS").value_or(""));
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
  }

 private:
  static platform::ProcessSpec spec_for(std::vector<std::string> arguments) {
    platform::ProcessSpec spec;
    spec.program = "xclip";
    spec.arguments = {"-selection", "clipboard"};
    spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
    spec.time_limit = std::chrono::seconds(20);
    return spec;
  }

  std::shared_ptr<platform::ProcessRunner> runner_ = platform::make_process_runner();
};

}  // namespace tovra::testing
