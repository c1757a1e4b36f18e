/*
 * Drives start_activator_on with real threads over scripted keys, a fake clipboard and a fake
 * clock. The polling thread sees two presses close together, a worker captures the selection, or
 * skips that when the overlay is visible, and the toggle lands in the Rig under its mutex. A test
 * that lets the polling thread start calls wait_for before it ends, because the platform callbacks
 * point back into the Rig. The refusal tests replace start_thread to make a thread start fail.
 */
#include "activator/activator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "fakes.h"

namespace tovra::activator {
namespace {

using testing::EventLog;
using testing::FakeClock;
using testing::FakeDesktop;
using testing::Hold;
using testing::ScriptedKeys;

// Everything the polling thread and its workers touch, kept alive by the test until the toggle
// has come and the thread has ended.
struct Rig {
  std::shared_ptr<ActivatorRunningFlag> flag = new_activator_flag();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  EventLog log;
  std::shared_ptr<FakeDesktop> desktop;
  std::atomic<int> keyboards_opened{0};
  std::atomic<bool> visible{false};
  // Written under the mutex although atomic: otherwise the change and its notify could fall
  // between a waiter's check and its sleep, and be missed.
  std::atomic<bool> polling_ended{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<std::string>> toggles;

  explicit Rig(std::string clipboard, std::optional<std::string> selection)
      : desktop(std::make_shared<FakeDesktop>(log, std::move(clipboard),
                                              std::deque<std::optional<std::string>>{selection})) {}

  ActivatorPlatform platform(std::vector<Hold> holds) {
    // Hides the method's name; platform::KeyboardState below still means the namespace, as lookup
    // before :: ignores variables and functions.
    ActivatorPlatform platform;
    platform.open_keyboard = [this, holds]() -> Result<std::unique_ptr<platform::KeyboardState>> {
      ++keyboards_opened;
      return std::unique_ptr<platform::KeyboardState>(
          std::make_unique<EndNotingKeys>(*this, holds));
    };
    platform.devices = {desktop, desktop, clock, nullptr};
    platform.overlay_visible = [this] { return visible.load(); };
    platform.post_toggle = [this](overlay::CapturedContext captured) {
      std::lock_guard guard(mutex);
      toggles.push_back(captured.selected_text);
      changed.notify_all();
    };
    return platform;
  }

  // Waits (as a hang guard) for `count` toggles and the polling thread's end.
  std::vector<std::optional<std::string>> wait_for(size_t count) {
    std::unique_lock lock(mutex);
    // On a timeout the toggles so far are returned, so a test that compares them fails instead of
    // hanging. A count of 0 waits for the thread's end alone.
    changed.wait_for(lock, std::chrono::seconds(20),
                     [&] { return toggles.size() >= count && polling_ended; });
    return toggles;
  }

  // The scripted keys; their destruction is the polling thread's last act.
  class EndNotingKeys final : public platform::KeyboardState {
   public:
    EndNotingKeys(Rig& rig, std::vector<Hold> holds)
        : rig_(rig), keys_(*rig.clock, std::move(holds), *rig.flag) {}
    // Notifying inside the lock keeps the test from waking and destroying the Rig, with its
    // condition variable, while notify_all still uses it.
    ~EndNotingKeys() override {
      std::lock_guard guard(rig_.mutex);
      rig_.polling_ended = true;
      rig_.changed.notify_all();
    }
    bool control_down() override { return keys_.control_down(); }

   private:
    Rig& rig_;
    ScriptedKeys keys_;
  };
};

// Presses at 0 and 200 ms are under 400 ms apart, hence one gesture. The keys clear the flag at
// 1240 ms, a second past the last hold, and the thread ends.
TEST(StartActivator, AGestureWhileHiddenCapturesAndPostsOneToggle) {
  Rig rig("previous", "  the selection\n");
  EXPECT_FALSE(rig.flag->running);
  ASSERT_TRUE(start_activator_on(rig.flag, rig.platform({{0, 40}, {200, 240}})).ok());
  using Texts = std::vector<std::optional<std::string>>;
  EXPECT_EQ(rig.wait_for(1), (Texts{"the selection"}));
  EXPECT_EQ(rig.desktop->content(), "previous");
}

TEST(StartActivator, AGestureWhileVisibleTogglesWithoutTouchingTheClipboard) {
  Rig rig("previous", "the selection");
  rig.visible = true;
  ASSERT_TRUE(start_activator_on(rig.flag, rig.platform({{0, 40}, {200, 240}})).ok());
  using Texts = std::vector<std::optional<std::string>>;
  EXPECT_EQ(rig.wait_for(1), (Texts{std::nullopt}));
  EXPECT_TRUE(rig.log.events().empty());
}

TEST(StartActivator, StartsThePollingThreadOnlyOnce) {
  Rig rig("", std::nullopt);
  auto platform = rig.platform({});
  bool set_before_the_thread = false;
  platform.start_thread = [&](std::function<void()> body) {
    set_before_the_thread = rig.flag->running;  // the thread's own end clears it again
    return start_detached_thread(std::move(body));
  };
  ASSERT_TRUE(start_activator_on(rig.flag, std::move(platform)).ok());
  EXPECT_TRUE(set_before_the_thread);
  // The thread must have ended before the flag is set again, or its keys could still clear it.
  rig.wait_for(0);
  // The flag stays set (the test's keys cleared it to end the thread; set it as it would be).
  rig.flag->running = true;
  // With the flag already set, this call succeeds without opening a second keyboard.
  ASSERT_TRUE(start_activator_on(rig.flag, rig.platform({})).ok());
  EXPECT_EQ(rig.keyboards_opened, 1);
}

TEST(StartActivator, AThreadTheSystemRefusesFailsWithTheSystemsReasonAlone) {
  Rig rig("", std::nullopt);
  auto platform = rig.platform({});
  platform.start_thread = [](std::function<void()>) -> Result<void> {
    return error("Resource temporarily unavailable");
  };
  auto started = start_activator_on(rig.flag, std::move(platform));
  ASSERT_FALSE(started.ok());
  // The setup step puts "failed to spawn thread" before it: the words must not come twice.
  EXPECT_EQ(started.error(), "Resource temporarily unavailable");
  EXPECT_EQ(rig.keyboards_opened, 0);
}

TEST(StartActivator, AWorkerTheSystemRefusesEndsThePollingThreadWithItsMessage) {
  Rig rig("previous", "the selection");
  // The pair at 1000 and 1200 ms would be a second gesture, as 1000 lies 800 ms after the first
  // one and so past the 600 ms pause; a third start_thread call would show that it was seen.
  auto platform = rig.platform({{0, 40}, {200, 240}, {1000, 1040}, {1200, 1240}});
  std::atomic<int> threads{0};
  platform.start_thread = [&threads](std::function<void()> body) -> Result<void> {
    if (threads++ == 0) return start_detached_thread(std::move(body));  // the polling thread
    return error("Resource temporarily unavailable");
  };
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_activator_on(rig.flag, std::move(platform)).ok());
  EXPECT_TRUE(rig.wait_for(0).empty()) << "no worker, so no toggle";
  // Read after wait_for, when the thread has ended and its message is written. The leading ::
  // picks GoogleTest's namespace, since plain testing here is the fakes' own.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to spawn thread: Resource temporarily unavailable\n");
  EXPECT_EQ(threads, 2) << "the first refused worker ends the thread: later taps go unseen";
  EXPECT_TRUE(rig.log.events().empty());
}

}  // namespace
}  // namespace tovra::activator
