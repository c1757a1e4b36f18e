#include "activator/selection_capture.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace tovra::activator {
namespace {

using testing::EventLog;
using testing::FakeClock;

// A clipboard whose reads answer from a script (the last answer repeats) and a clock and input
// that log into the same list, so the order of every step is visible.
class ScriptedClipboard final : public platform::Clipboard, public platform::SyntheticInput {
 public:
  ScriptedClipboard(EventLog& log, std::vector<std::string> reads)
      : log_(log), reads_(std::move(reads)) {}
  std::string read_text() override {
    std::string text = reads_[std::min(next_, reads_.size() - 1)];
    ++next_;
    log_.add("read");
    return text;
  }
  void restore_text(std::string_view text) override { log_.add("restore:" + std::string(text)); }
  void send_copy_shortcut() override { log_.add("copy"); }

 private:
  EventLog& log_;
  std::vector<std::string> reads_;
  size_t next_ = 0;
};

class LoggingClock final : public Clock {
 public:
  explicit LoggingClock(EventLog& log) : log_(log) {}
  Instant now() override { return FakeClock::origin(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    log_.add(
        "sleep:" +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
  }

 private:
  EventLog& log_;
};

const std::vector<std::string> four_rereads = {"read",      "copy", "sleep:15", "read",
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
  };
  const Case cases[] = {
      {"selection equal to the clipboard: nothing restored", {"same"}, four_rereads, std::nullopt},
      {"change at the first re-read: no more re-reads, one restore",
       {"old", "new"},
       {"read", "copy", "sleep:15", "read", "restore:old"},
       "new"},
      {"change at the last re-read",
       {"old", "old", "old", "old", "late"},
       steps({four_rereads, {"restore:old"}}),
       "late"},
      {"blanks only: restored, no quote",
       {"old", " \t\r\n "},
       {"read", "copy", "sleep:15", "read", "restore:old"},
       std::nullopt},
      {"ends trimmed, inner line breaks kept",
       {"old", "\n  first line\n\n second line \t\r\n"},
       {"read", "copy", "sleep:15", "read", "restore:old"},
       "first line\n\n second line"},
      {"Unicode white space at the ends is trimmed",
       {"old", "\u00a0\u3000wide\u2028"},
       {"read", "copy", "sleep:15", "read", "restore:old"},
       "wide"},
      {"empty or non-text clipboard before: the empty text is written back",
       {"", "copied"},
       {"read", "copy", "sleep:15", "read", "restore:"},
       "copied"},
      {"nothing to copy from an empty clipboard: nothing restored",
       {""},
       four_rereads,
       std::nullopt},
      {"a failed re-read counts as a change: the saved text goes back, no quote",
       {"old", ""},
       {"read", "copy", "sleep:15", "read", "restore:old"},
       std::nullopt},
      {"texts compared untrimmed: a copy differing only in end blanks is a change",
       {"text", "text\n"},
       {"read", "copy", "sleep:15", "read", "restore:text"},
       "text"},
  };
  for (const auto& c : cases) {
    EventLog log;
    ScriptedClipboard clipboard(log, c.reads);
    LoggingClock clock(log);
    auto captured = capture_selected_text_via_copy(clipboard, clipboard, clock);
    EXPECT_EQ(log.events(), c.events) << c.name;
    EXPECT_EQ(captured.selected_text, c.selected) << c.name;
  }
}

}  // namespace
}  // namespace tovra::activator
