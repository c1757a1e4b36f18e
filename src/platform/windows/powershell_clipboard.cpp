/*
 * Builds PowerShell process specs and runs them through the shared runner to read or replace the
 * clipboard text. Both specs start from the same command spec, and the restoring one then
 * redirects its streams. Saving wraps the text just read, and restoring feeds that text to a new
 * child. Each operation therefore blocks until its PowerShell process ends or fails to start.
 */
#include "platform/windows/powershell_clipboard.h"

#include "platform/windows/process.h"
#include "util/text.h"

namespace tovra::platform {

std::vector<std::string> powershell_leading_arguments() {
  return {"-NoLogo", "-NoProfile",       "-NonInteractive", "-WindowStyle",
          "Hidden",  "-ExecutionPolicy", "Bypass"};
}

ProcessSpec powershell_command_spec(std::string_view script) {
  ProcessSpec spec;
  spec.program = std::string(powershell_program);
  spec.arguments = powershell_leading_arguments();
  spec.arguments.emplace_back("-Command");
  spec.arguments.emplace_back(script);
  spec.stdin_mode = StreamMode::null_device;
  spec.stdout_mode = StreamMode::piped;
  spec.stderr_mode = StreamMode::piped;
  spec.windows_creation_flags = create_no_window;
  return spec;
}

ProcessSpec powershell_read_clipboard_spec() {
  // The output encoding is set before anything is written because read_text drops output that is
  // not UTF-8. A null clipboard value writes nothing and so reads as empty text.
  return powershell_command_spec(
      "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; $v = Get-Clipboard -Raw "
      "-ErrorAction SilentlyContinue; if ($null -ne $v) { [Console]::Out.Write($v) }");
}

ProcessSpec powershell_restore_clipboard_spec(std::string_view text) {
  // The script stays constant and the text arrives on stdin, so quotes or line breaks in it need
  // no escaping.
  ProcessSpec spec = powershell_command_spec("Set-Clipboard -Value ([Console]::In.ReadToEnd())");
  spec.stdin_mode = StreamMode::piped;
  spec.stdin_text = std::string(text);
  spec.stdout_mode = StreamMode::null_device;
  spec.stderr_mode = StreamMode::null_device;
  return spec;
}

std::string PowerShellClipboard::read_text() {
  auto output = runner_->run(powershell_read_clipboard_spec());
  if (!output || !is_valid_utf8(output->stdout_text)) return {};
  return std::move(output->stdout_text);
}

void PowerShellClipboard::restore_text(std::string_view text) {
  (void)runner_->run(powershell_restore_clipboard_spec(text));
}

std::unique_ptr<ClipboardContents> PowerShellClipboard::save_contents() {
  return std::make_unique<TextClipboardContents>(read_text());
}

void PowerShellClipboard::restore_contents(const ClipboardContents& saved) {
  restore_text(saved.text());
}

std::unique_ptr<Clipboard> make_clipboard() {
  return std::make_unique<PowerShellClipboard>(make_process_runner());
}

}  // namespace tovra::platform
