// ProcessRunner: starts a helper program with its arguments handed over one by one (never
// through a shell), feeds it a text on standard input, collects standard output and error and
// waits for the program itself to end. Implementations are thread-safe: several threads may run
// processes at once through one runner.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace tovra::platform {

// Where a standard stream of the child goes.
enum class StreamMode {
  null_device,  // the null device: nothing read, output dropped
  piped,        // connected to the runner: stdin fed from `stdin_text`, output collected
};

struct ProcessSpec {
  // An absolute path, or (POSIX only) a bare name looked up in PATH.
  std::string program;
  // The arguments after the program name, each handed over as one argument.
  std::vector<std::string> arguments;
  StreamMode stdin_mode = StreamMode::null_device;
  StreamMode stdout_mode = StreamMode::piped;
  StreamMode stderr_mode = StreamMode::piped;
  // Written to a piped standard input, which is then closed (the child sees its end).
  std::string stdin_text;
  // Windows: the process creation flags; by default CREATE_NO_WINDOW, so the child opens no
  // window of its own. No meaning on POSIX.
  std::uint32_t windows_creation_flags = 0x08000000;
  // When set, a child still running after this long is killed and the run fails with
  // "<program> timed out". None: no time limit.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ProcessOutput {
  // The exit code; on POSIX 128 + the signal number when a signal ended the child.
  int exit_status = 0;
  std::string stdout_text;  // empty unless stdout_mode is piped
  std::string stderr_text;  // empty unless stderr_mode is piped
  // False when the child closed its input before the whole stdin_text was written.
  bool stdin_written = true;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the process to its end (or its time limit). Fails when it cannot be started ("failed to
  // start <program>: <reason>") or ran out of time; a non-zero exit status is an ordinary output.
  // Only the direct child is waited for: output is collected until it has ended, even when a
  // descendant it left behind still holds a piped stream open.
  virtual Result<ProcessOutput> run(const ProcessSpec& spec) = 0;
};

// The process runner of this platform (POSIX: posix_spawn; Windows: CreateProcessW).
std::unique_ptr<ProcessRunner> make_process_runner();

}  // namespace tovra::platform
