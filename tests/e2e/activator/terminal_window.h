// An xterm whose shell prints a line and then runs `sleep` in the foreground, as a terminal runs
// a user's program: Ctrl+C reaching it would end that program. The line can be selected with a
// triple click, which makes it the terminal's PRIMARY selection.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "background_child.h"
#include "platform/process.h"

namespace tovra::testing {

class TerminalWindow {
 public:
  // `scratch`: a directory for the file in which the shell leaves the program's process id.
  TerminalWindow(const std::filesystem::path& scratch, const std::string& line)
      : pid_file_(scratch / "terminal-program.pid"),
        xterm_({"xterm", "-T", title, "-geometry", "60x6+80+420", "-e", "sh", "-c",
                "echo $$ > \"$1\"; printf '%s\\n' \"$2\"; exec sleep 300", "sh", pid_file_.string(),
                line}) {}

  // True once the terminal shows its line with the program running.
  bool wait_until_running() {
    for (int i = 0; i < 400 && !program_pid_; ++i) {
      std::ifstream file(pid_file_);
      if (long pid = 0; file >> pid && pid > 0) program_pid_ = static_cast<pid_t>(pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return program_pid_ && xdotool({"search", "--sync", "--name", title}) == 0;
  }

  bool program_running() const {
    if (!program_pid_ || ::kill(program_pid_, 0) != 0) return false;
    std::ifstream cmdline("/proc/" + std::to_string(program_pid_) + "/cmdline");
    std::string command;
    std::getline(cmdline, command, '\0');
    return command == "sleep";
  }

  // Gives the terminal the focus without a click.
  bool activate() { return xdotool({"search", "--name", title, "windowactivate", "--sync"}) == 0; }

  // Selects the printed line with a triple click on it (which also focuses the terminal).
  bool select_line() {
    return xdotool({"search", "--name", title, "mousemove", "--window", "%1", "12", "8", "click",
                    "--repeat", "3", "--delay", "80", "1"}) == 0;
  }

  static constexpr const char* title = "tovra test terminal";

 private:
  int xdotool(std::vector<std::string> arguments) {
    platform::ProcessSpec spec;
    spec.program = "xdotool";
    spec.arguments = std::move(arguments);
    spec.time_limit = std::chrono::seconds(30);
    auto output = runner_->run(spec);
    return output.ok() ? output->exit_status : -1;
  }

  std::filesystem::path pid_file_;
  BackgroundChild xterm_;
  pid_t program_pid_ = 0;
  std::shared_ptr<platform::ProcessRunner> runner_ = platform::make_process_runner();
};

}  // namespace tovra::testing
