// Clipboard: the system clipboard as the selection capture uses it: what it held is saved before
// the copy shortcut and given back afterwards; in between its text is read. Thread-safe.
#pragma once

#include <memory>
#include <string>

namespace tovra::platform {

// What the clipboard held when it was saved. Each back end keeps what it can give back: the
// X11 one every target the owner offered, the Windows one the text.
class ClipboardContents {
 public:
  virtual ~ClipboardContents() = default;
  // Its text exactly as held (UTF-8); empty when it held no text.
  virtual const std::string& text() const = 0;
};

// Contents that are a text and nothing else: the whole of what a text-only back end keeps.
class TextClipboardContents final : public ClipboardContents {
 public:
  explicit TextClipboardContents(std::string text) : text_(std::move(text)) {}
  const std::string& text() const override { return text_; }

 private:
  std::string text_;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // What the clipboard holds now. Never fails: what could not be read is not kept.
  virtual std::unique_ptr<ClipboardContents> save_contents() = 0;
  // The clipboard's text exactly as held (UTF-8). The empty text stands for no text: an empty
  // clipboard, one holding something else (an image, files), and every failure to read it.
  virtual std::string read_text() = 0;
  // Puts back what `saved` kept, as it was. Best effort: nothing is reported, and nothing is
  // written when `saved` does not know what the clipboard held.
  virtual void restore_contents(const ClipboardContents& saved) = 0;
};

// The clipboard of this platform.
std::unique_ptr<Clipboard> make_clipboard();

}  // namespace tovra::platform
