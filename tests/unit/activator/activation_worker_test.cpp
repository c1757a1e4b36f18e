#include "activator/activation_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "fakes.h"

namespace tovra::activator {
namespace {

using testing::EventLog;
using testing::FakeDesktop;

// Sleeps for real (a tenth of the asked time), so that unserialised captures would interleave.
class ShortSleepClock final : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::this_thread::sleep_for(duration / 10);
  }
};

// Collects the posted toggles; wait_for blocks until `count` have come (a hang guard, not a
// timing goal).
class ToggleRecorder {
 public:
  TogglePoster poster() {
    return [this](overlay::CapturedContext captured) {
      std::lock_guard guard(mutex_);
      texts_.push_back(captured.selected_text);
      changed_.notify_all();
    };
  }
  std::vector<std::optional<std::string>> wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return texts_.size() >= count; });
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<std::string>> texts_;
};

TEST(ActivationWorkers, CapturesTakeTurnsInGestureOrderAndLeaveTheClipboardAsItWas) {
  EventLog log;
  auto desktop = std::make_shared<FakeDesktop>(
      log, "previous", std::deque<std::optional<std::string>>{"first", "second"});
  ToggleRecorder toggles;
  auto workers = std::make_shared<ActivationWorkers>(
      CaptureDevices{desktop, desktop, std::make_shared<ShortSleepClock>(), nullptr},
      toggles.poster());

  ASSERT_TRUE(workers->start_worker(false).ok());
  ASSERT_TRUE(workers->start_worker(true).ok());  // overlay visible: no capture, still in turn
  ASSERT_TRUE(workers->start_worker(false).ok());

  using Texts = std::vector<std::optional<std::string>>;
  EXPECT_EQ(toggles.wait_for(3), (Texts{"first", std::nullopt, "second"}));
  EXPECT_EQ(log.events(),
            (std::vector<std::string>{"save:previous", "copy", "read:first", "restore:previous",
                                      "save:previous", "copy", "read:second", "restore:previous"}));
  EXPECT_EQ(desktop->content(), "previous");
}

// Reads fail by throwing; the worker must still post its toggle (without a quote) and hand the
// turn on instead of ending the process.
class ThrowingClipboard final : public platform::Clipboard {
 public:
  std::unique_ptr<platform::ClipboardContents> save_contents() override {
    throw std::runtime_error("clipboard gone");
  }
  std::string read_text() override { throw std::runtime_error("clipboard gone"); }
  void restore_contents(const platform::ClipboardContents&) override {}
};

TEST(ActivationWorkers, AFailedCaptureStillTogglesWithoutAQuote) {
  EventLog log;
  auto input = std::make_shared<FakeDesktop>(log, "", std::deque<std::optional<std::string>>{});
  ToggleRecorder toggles;
  auto workers = std::make_shared<ActivationWorkers>(
      CaptureDevices{std::make_shared<ThrowingClipboard>(), input,
                     std::make_shared<ShortSleepClock>(), nullptr},
      toggles.poster());
  ASSERT_TRUE(workers->start_worker(false).ok());
  ASSERT_TRUE(workers->start_worker(false).ok());
  using Texts = std::vector<std::optional<std::string>>;
  EXPECT_EQ(toggles.wait_for(2), (Texts{std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace tovra::activator
