/*
 * Describes each clipboard read or restore as one xclip process and hands it to the runner. A read
 * passes on its output only when that is valid UTF-8, and a restore drops the runner's result, so
 * neither tells its caller of a failure.
 */
#include "platform/x11/xclip_clipboard.h"

#include "util/text.h"

namespace tovra::platform {

ProcessSpec xclip_read_spec() {
  ProcessSpec spec;
  spec.program = "xclip";
  spec.arguments = {"-selection", "clipboard", "-o"};
  spec.stdin_mode = StreamMode::null_device;
  spec.stdout_mode = StreamMode::piped;
  spec.stderr_mode = StreamMode::piped;
  spec.time_limit = xclip_time_limit;
  return spec;
}

ProcessSpec xclip_restore_spec(std::string_view text) {
  ProcessSpec spec;
  spec.program = "xclip";
  spec.arguments = {"-selection", "clipboard", "-i"};
  spec.stdin_mode = StreamMode::piped;
  spec.stdin_text = std::string(text);
  spec.stdout_mode = StreamMode::null_device;
  spec.stderr_mode = StreamMode::null_device;
  spec.time_limit = xclip_time_limit;
  return spec;
}

std::string XclipClipboard::read_text() {
  auto output = runner_->run(xclip_read_spec());
  // The result is tested first because a failed run has no output to look at.
  if (!output || !is_valid_utf8(output->stdout_text)) return {};
  return std::move(output->stdout_text);
}

void XclipClipboard::restore_text(std::string_view text) {
  (void)runner_->run(xclip_restore_spec(text));
}

std::unique_ptr<Clipboard> make_clipboard() {
  return std::make_unique<XclipClipboard>(make_process_runner());
}

}  // namespace tovra::platform
