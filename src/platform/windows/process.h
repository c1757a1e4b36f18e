// The Windows process launcher, on CreateProcessW, and the ProcessRunner built on it. The child
// gets exactly the spec's creation flags and inherits only its own three standard handles; piped
// streams are served while it runs (no deadlock however much it writes before reading), and only
// the child itself is waited for. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace tovra::platform {

inline constexpr std::uint32_t create_no_window = 0x08000000;
inline constexpr std::uint32_t detached_process = 0x00000008;

// One argument as the C runtime and CommandLineToArgvW read it back: left as it is unless it is
// empty or holds a blank (then quoted); quotes are escaped, and backslashes only where they
// precede a quote (or the closing quote).
std::string quote_windows_argument(std::string_view argument);
// The program, then each argument, quoted and separated by single spaces (UTF-8).
std::string windows_command_line(const ProcessSpec& spec);

// What one launch came to: the child's outputs, or the end its time limit put to it.
struct Launched {
  ProcessOutput output;
  bool timed_out = false;
};

// Starts the child and runs it to its end or its time limit. Fails only when it cannot be
// started, with the system's description alone ("<message> (os error <code>)").
Result<Launched> launch_process(const ProcessSpec& spec);

// launch_process, or a stand-in for it.
using ProcessLauncher = std::function<Result<Launched>(const ProcessSpec&)>;

// The launcher behind the ProcessRunner contract: "failed to start <program>: <description>",
// "<program> timed out".
class WindowsProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutput> run(const ProcessSpec& spec) override;
};

}  // namespace tovra::platform
