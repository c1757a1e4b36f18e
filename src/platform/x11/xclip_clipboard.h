// The clipboard through hidden `xclip` children: the text travels only through their pipes,
// never on a command line. Thread-safe (each call is one child of its own).
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/process.h"

namespace tovra::platform {

// xclip waits for the clipboard's owner without a limit of its own; a frozen owner must not hold
// a capture (and every capture queued behind it) for ever.
inline constexpr std::chrono::milliseconds xclip_time_limit{5000};

// `xclip -selection clipboard -o`: stdout and stderr piped, no stdin.
ProcessSpec xclip_read_spec();
// `xclip -selection clipboard -i` fed `text` on stdin. Its output streams go to the null device:
// xclip forks a child that stays to serve the clipboard, and that child would hold a pipe open.
ProcessSpec xclip_restore_spec(std::string_view text);

class XclipClipboard final : public Clipboard {
 public:
  explicit XclipClipboard(std::shared_ptr<ProcessRunner> runner) : runner_(std::move(runner)) {}
  // The output of the read, or the empty text when xclip cannot start or writes invalid UTF-8
  // (with no text on the clipboard xclip fails and writes nothing).
  std::string read_text() override;
  void restore_text(std::string_view text) override;

 private:
  std::shared_ptr<ProcessRunner> runner_;
};

}  // namespace tovra::platform
