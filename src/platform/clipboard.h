// Clipboard: the system clipboard's text, read and written through hidden helper processes
// (the program itself never owns the clipboard). Thread-safe; each call is one helper run.
// Back ends: X11 (xclip) and Windows (Windows PowerShell); the build picks one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tovra::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text exactly as held (UTF-8). The empty text stands for no text: an empty
  // clipboard, one holding something else (an image, files), and every failure to read it.
  virtual std::string read_text() = 0;
  // Puts `text` on the clipboard. Best effort: nothing is reported.
  virtual void restore_text(std::string_view text) = 0;
};

// The clipboard of this platform, running its helpers on this platform's process runner.
std::unique_ptr<Clipboard> make_clipboard();

}  // namespace tovra::platform
