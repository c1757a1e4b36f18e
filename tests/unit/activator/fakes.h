// Fakes for the activator: a clock that moves only by sleeping, a keyboard that follows a
// script of held intervals on that clock, and a clipboard, input and log for captures.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activator/clock.h"
#include "activator/running_flag.h"
#include "platform/clipboard.h"
#include "platform/keys.h"
#include "platform/synthetic_input.h"

namespace tovra::activator::testing {

using std::chrono::milliseconds;

// Thread-safe. Time starts at an arbitrary instant and moves only when a thread sleeps.
class FakeClock final : public Clock {
 public:
  Instant now() override {
    std::lock_guard guard(mutex_);
    return start_ + elapsed_;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::lock_guard guard(mutex_);
    elapsed_ += duration;
    sleeps_.push_back(duration);
  }
  milliseconds elapsed() {
    std::lock_guard guard(mutex_);
    return std::chrono::duration_cast<milliseconds>(elapsed_);
  }
  std::vector<std::chrono::nanoseconds> sleeps() {
    std::lock_guard guard(mutex_);
    return sleeps_;
  }
  static Instant origin() { return Instant{} + std::chrono::hours(1); }

 private:
  std::mutex mutex_;
  Instant start_ = origin();
  std::chrono::nanoseconds elapsed_{0};
  std::vector<std::chrono::nanoseconds> sleeps_;
};

// A held interval [from, to) in milliseconds of the fake clock.
struct Hold {
  int from_ms;
  int to_ms;
};

// Ctrl is down inside any hold; once the clock passes the last hold (plus a second) the
// running flag is cleared, which ends the polling loop.
class ScriptedKeys final : public platform::KeyboardState {
 public:
  ScriptedKeys(FakeClock& clock, std::vector<Hold> holds, ActivatorRunningFlag& flag)
      : clock_(clock), holds_(std::move(holds)), flag_(flag) {
    for (const Hold& hold : holds_) end_ms_ = std::max(end_ms_, hold.to_ms + 1000);
  }
  bool control_down() override {
    auto now = clock_.elapsed().count();
    if (!first_read_ms_) first_read_ms_ = now;
    if (now >= end_ms_) flag_.running = false;
    for (const Hold& hold : holds_)
      if (now >= hold.from_ms && now < hold.to_ms) return true;
    return false;
  }
  std::optional<long> first_read_ms() const { return first_read_ms_; }

 private:
  FakeClock& clock_;
  std::vector<Hold> holds_;
  ActivatorRunningFlag& flag_;
  int end_ms_ = 1000;
  std::optional<long> first_read_ms_;
};

// What a capture did, in order: "save:<text>", "copy", "sleep:<ms>", "read:<text>",
// "restore:<text>".
class EventLog {
 public:
  void add(std::string event) {
    std::lock_guard guard(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> events() {
    std::lock_guard guard(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// A clipboard that holds one text; the copy shortcut replaces it with the next selection of
// its script (a missing or empty script entry leaves it unchanged, as when nothing is copied).
class FakeDesktop final : public platform::Clipboard, public platform::SyntheticInput {
 public:
  FakeDesktop(EventLog& log, std::string content, std::deque<std::optional<std::string>> copies)
      : log_(log), content_(std::move(content)), copies_(std::move(copies)) {}

  std::unique_ptr<platform::ClipboardContents> save_contents() override {
    std::lock_guard guard(mutex_);
    log_.add("save:" + content_);
    return std::make_unique<platform::TextClipboardContents>(content_);
  }
  std::string read_text() override {
    std::lock_guard guard(mutex_);
    log_.add("read:" + content_);
    return content_;
  }
  void restore_contents(const platform::ClipboardContents& saved) override {
    std::lock_guard guard(mutex_);
    log_.add("restore:" + saved.text());
    content_ = saved.text();
  }
  void send_copy_shortcut() override {
    std::lock_guard guard(mutex_);
    log_.add("copy");
    if (copies_.empty()) return;
    if (copies_.front()) content_ = *copies_.front();
    copies_.pop_front();
  }
  std::string content() {
    std::lock_guard guard(mutex_);
    return content_;
  }

 private:
  std::mutex mutex_;
  EventLog& log_;
  std::string content_;
  std::deque<std::optional<std::string>> copies_;
};

}  // namespace tovra::activator::testing
