/*
 * Checks the order of steps in capture_selected_text_via_copy: save the clipboard, send the copy
 * shortcut, then sleep and re-read until the text differs from the saved one, at most four times.
 * A change leads to a restore and, if the trimmed text is not empty, to a quote; without a change
 * the clipboard is left alone. The scripted clipboard and the clock write to one EventLog, so each
 * case compares the whole sequence, waits included.
 */
#include "activator/selection_capture.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace tovra::activator {
namespace {

using testing::EventLog;
using testing::FakeClock;

// Saved contents named by what they stand for, so that a restore shows which ones went back.
class NamedContents final : public platform::ClipboardContents {
 public:
  // The name can differ from the text: an image has empty text and the name "image/png", so
  // putting back the text alone would be noticed.
  NamedContents(std::string text, std::string name)
      : text_(std::move(text)), name_(std::move(name)) {}
  const std::string& text() const override { return text_; }
  const std::string& name() const { return name_; }

 private:
  std::string text_, name_;
};

// A clipboard whose save holds the script's first text, or `held` when set (contents beyond
// text), and whose re-reads answer from the rest of the script (the last answer repeats); it
// and the clock log into the same list, so the order of every step is visible.
class ScriptedClipboard final : public platform::Clipboard, public platform::SyntheticInput {
 public:
  ScriptedClipboard(EventLog& log, std::vector<std::string> reads, std::string held)
      : log_(log), reads_(std::move(reads)), held_(std::move(held)) {}
  std::unique_ptr<platform::ClipboardContents> save_contents() override {
    log_.add("save");
    // Needs at least one scripted text. With an empty held_ the saved text serves as the name.
    return std::make_unique<NamedContents>(reads_[0], held_.empty() ? reads_[0] : held_);
  }
  std::string read_text() override {
    // Index 0 went to the save, so re-reads start at 1 and stay on the last entry: with {"old",
    // "new"} each re-read gives "new", while with {"same"} the index is held at 0 and the text
    // appears unchanged.
    std::string text = reads_[std::min(next_, reads_.size() - 1)];
    ++next_;
    log_.add("read");
    return text;
  }
  void restore_contents(const platform::ClipboardContents& saved) override {
    // The cast throws std::bad_cast for contents of another type, so the capture has to hand back
    // what save_contents made.
    log_.add("restore:" + dynamic_cast<const NamedContents&>(saved).name());
  }
  // Changes no text: whether the copy brought anything is told by the script's re-reads.
  void send_copy_shortcut() override { log_.add("copy"); }

 private:
  EventLog& log_;
  std::vector<std::string> reads_;
  size_t next_ = 1;
  std::string held_;
};

class LoggingClock final : public Clock {
 public:
  explicit LoggingClock(EventLog& log) : log_(log) {}
  // Time stands still here, so the waits show in the log and not in now().
  Instant now() override { return FakeClock::origin(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    log_.add(
        "sleep:" +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
  }

 private:
  EventLog& log_;
};

// The full wait when nothing changes: 15, 30, 60 and 100 ms, 205 ms in all.
const std::vector<std::string> four_rereads = {"save",      "copy", "sleep:15", "read",
                                               "sleep:30",  "read", "sleep:60", "read",
                                               "sleep:100", "read"};

std::vector<std::string> steps(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(CaptureSelectedText, FollowsTheReadCopyRereadRestoreSequence) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;  // the saved text first, then the re-reads
    std::vector<std::string> events;
    std::optional<std::string> selected;
    std::string held = "";  // what the clipboard held besides its text
  };
  // For "late", entries 1 to 3 are still "old" and entry 4 differs, so all four waits run before
  // the restore. Texts are compared before trimming: "text" and "text\n" differ, which calls for a
  // restore, yet the quote is "text". An empty re-read differs from "old" in the same way but
  // leaves nothing to quote.
  const Case cases[] = {
      {.name = "selection equal to the clipboard: nothing restored",
       .reads = {"same"},
       .events = four_rereads,
       .selected = std::nullopt},
      {.name = "change at the first re-read: no more re-reads, one restore",
       .reads = {"old", "new"},
       .events = {"save", "copy", "sleep:15", "read", "restore:old"},
       .selected = "new"},
      {.name = "change at the last re-read",
       .reads = {"old", "old", "old", "old", "late"},
       .events = steps({four_rereads, {"restore:old"}}),
       .selected = "late"},
      {.name = "blanks only: restored, no quote",
       .reads = {"old", " \t\r\n "},
       .events = {"save", "copy", "sleep:15", "read", "restore:old"},
       .selected = std::nullopt},
      {.name = "ends trimmed, inner line breaks kept",
       .reads = {"old", "\n  first line\n\n second line \t\r\n"},
       .events = {"save", "copy", "sleep:15", "read", "restore:old"},
       .selected = "first line\n\n second line"},
      {.name = "Unicode white space at the ends is trimmed",
       .reads = {"old", "\u00a0\u3000wide\u2028"},
       .events = {"save", "copy", "sleep:15", "read", "restore:old"},
       .selected = "wide"},
      {.name = "empty clipboard before: given back empty",
       .reads = {"", "copied"},
       .events = {"save", "copy", "sleep:15", "read", "restore:"},
       .selected = "copied"},
      {.name = "an image before: the image goes back, not its empty text",
       .reads = {"", "copied"},
       .events = {"save", "copy", "sleep:15", "read", "restore:image/png"},
       .selected = "copied",
       .held = "image/png"},
      {.name = "an image and nothing copied: nothing written over it",
       .reads = {""},
       .events = four_rereads,
       .selected = std::nullopt,
       .held = "image/png"},
      {.name = "rich text before: all of it goes back",
       .reads = {"bold", "copied"},
       .events = {"save", "copy", "sleep:15", "read", "restore:text/html+bold"},
       .selected = "copied",
       .held = "text/html+bold"},
      {.name = "nothing to copy from an empty clipboard: nothing restored",
       .reads = {""},
       .events = four_rereads,
       .selected = std::nullopt},
      {.name = "a failed re-read counts as a change: the saved text goes back, no quote",
       .reads = {"old", ""},
       .events = {"save", "copy", "sleep:15", "read", "restore:old"},
       .selected = std::nullopt},
      {.name = "texts compared untrimmed: a copy differing only in end blanks is a change",
       .reads = {"text", "text\n"},
       .events = {"save", "copy", "sleep:15", "read", "restore:text"},
       .selected = "text"},
  };
  for (const auto& c : cases) {
    EventLog log;
    ScriptedClipboard clipboard(log, c.reads, c.held);
    LoggingClock clock(log);
    // One object is both clipboard and input, so the copy falls into the same log as the reads.
    auto captured = capture_selected_text_via_copy(clipboard, clipboard, clock);
    EXPECT_EQ(log.events(), c.events) << c.name;
    EXPECT_EQ(captured.selected_text, c.selected) << c.name;
  }
}

}  // namespace
}  // namespace tovra::activator
