// The clipboard on Windows through hidden Windows PowerShell children (CREATE_NO_WINDOW); the
// text travels through their pipes, never on the command line. Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.h"
#include "platform/process.h"

namespace tovra::platform {

inline constexpr std::string_view powershell_program =
    "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

// The seven arguments every PowerShell start begins with.
std::vector<std::string> powershell_leading_arguments();
// The leading arguments, then "-Command" and `script` as one argument; hidden, no stdin, both
// outputs piped.
ProcessSpec powershell_command_spec(std::string_view script);

// Writes the whole clipboard text as UTF-8, with nothing added.
ProcessSpec powershell_read_clipboard_spec();
// Reads the text from stdin to its end; stdout and stderr on the null device.
ProcessSpec powershell_restore_clipboard_spec(std::string_view text);

class PowerShellClipboard final : public Clipboard {
 public:
  explicit PowerShellClipboard(std::shared_ptr<ProcessRunner> runner)
      : runner_(std::move(runner)) {}
  // The script's output; the empty text when PowerShell cannot start or the output is not UTF-8.
  // The exit status and error output are not looked at.
  std::string read_text() override;
  void restore_text(std::string_view text);
  // Only the text is kept and given back: anything else the clipboard held is lost.
  std::unique_ptr<ClipboardContents> save_contents() override;
  void restore_contents(const ClipboardContents& saved) override;

 private:
  std::shared_ptr<ProcessRunner> runner_;
};

}  // namespace tovra::platform
