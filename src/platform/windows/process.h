// WindowsProcessRunner: the Windows ProcessRunner, on CreateProcessW. The child inherits only
// its own three standard handles; output is collected until the child itself has ended.
// Thread-safe. The command-line building is plain string work, usable on any system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace tovra::platform {

inline constexpr std::uint32_t create_no_window = 0x08000000;

// One argument as the C runtime and CommandLineToArgvW read it back: left as it is unless it is
// empty or holds a blank (then quoted); quotes are escaped, and backslashes only where they
// precede a quote (or the closing quote).
std::string quote_windows_argument(std::string_view argument);
// The program, then each argument, quoted and separated by single spaces (UTF-8).
std::string windows_command_line(const ProcessSpec& spec);
// CREATE_NO_WINDOW for a hidden child, else 0.
std::uint32_t windows_creation_flags(const ProcessSpec& spec);

class WindowsProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutput> run(const ProcessSpec& spec) override;
};

}  // namespace tovra::platform
