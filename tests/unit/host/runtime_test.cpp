#include "host/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tovra::host {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Records when each tick happened; waits for a number of them.
class TickLog {
 public:
  void tick() {
    {
      std::lock_guard lock(mutex_);
      times_.push_back(Clock::now());
    }
    changed_.notify_all();
  }
  std::vector<Clock::time_point> wait_for(size_t count, milliseconds limit = milliseconds(20000)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return times_.size() >= count; });
    return times_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> times_;
};

TEST(RuntimeEvery, FirstTickIsDueAtOnce) {
  TickLog log;
  CancellationToken stop;
  Runtime runtime;  // last: its threads are joined before what they touch goes
  auto start = Clock::now();
  runtime.every(
      std::chrono::hours(1), [&] { log.tick(); }, stop);
  auto ticks = log.wait_for(1);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_LT(ticks[0] - start, milliseconds(5000));  // an hour would be the fault
  stop.cancel();
}

TEST(RuntimeEvery, TicksMissedWhileBusyFireAtOnceThenThePeriodResumes) {
  TickLog log;
  CancellationToken stop;
  Runtime runtime;  // last: its threads are joined before what they touch goes
  const milliseconds period(400);
  std::atomic<int> calls{0};
  runtime.every(
      period,
      [&] {
        // The first tick overruns three periods: ticks 2, 3 and 4 are then overdue.
        if (calls.fetch_add(1) == 0) std::this_thread::sleep_for(period * 3 + milliseconds(200));
        log.tick();
      },
      stop);
  auto ticks = log.wait_for(5);
  stop.cancel();
  ASSERT_GE(ticks.size(), 5u);
  for (int i = 1; i <= 3; ++i) EXPECT_LT(ticks[i] - ticks[0], period) << "tick " << i;
  // The fifth is due at 4 periods after the start, not at once after the fourth.
  EXPECT_GE(ticks[4] - ticks[3], milliseconds(100));
}

TEST(RuntimeEvery, CancelStopsTheTicks) {
  TickLog log;
  CancellationToken stop;
  Runtime runtime;  // last: its threads are joined before what they touch goes
  runtime.every(
      milliseconds(20), [&] { log.tick(); }, stop);
  log.wait_for(2);
  stop.cancel();
  size_t seen = log.wait_for(1000, milliseconds(0)).size();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_LE(log.wait_for(1000, milliseconds(0)).size(), seen + 1);  // one may be on its way
}

TEST(RuntimeAfter, CancelledBeforeItIsDueNeverRuns) {
  std::atomic<bool> ran{false};
  CancellationToken cancel;
  Runtime runtime;
  runtime.after(
      milliseconds(300), [&] { ran = true; }, cancel);
  cancel.cancel();
  std::this_thread::sleep_for(milliseconds(600));
  EXPECT_FALSE(ran);
}

TEST(RuntimeAfter, RunsOnceDue) {
  TickLog log;
  Runtime runtime;
  runtime.after(milliseconds(10), [&] { log.tick(); });
  EXPECT_EQ(log.wait_for(1).size(), 1u);
}

TEST(RuntimeShutdown, DestroyingWithAFastPeriodicTaskIsClean) {
  // Ticks queued on the pool while the runtime goes must not reach a destroyed timer queue.
  for (int round = 0; round < 60; ++round) {
    Runtime runtime;
    runtime.every(milliseconds(1), [] { std::this_thread::sleep_for(milliseconds(1)); });
    std::this_thread::sleep_for(milliseconds(5));
  }
}

TEST(RuntimeSpawn, TasksDoNotWaitBehindALongOne) {
  // Spawned threads are detached and may still run once the test has returned: they share
  // what they touch rather than refer to the test's locals.
  Runtime runtime;
  CancellationToken release_long;
  auto log = std::make_shared<TickLog>();
  runtime.spawn([release = release_long] { release.wait(); });
  runtime.spawn([log] { log->tick(); });
  EXPECT_EQ(log->wait_for(1).size(), 1u);
  release_long.cancel();
}

TEST(RuntimeSpawnBlocking, CarriesValueAndException) {
  Runtime runtime;
  EXPECT_EQ(runtime.spawn_blocking([] { return 42; }).get(), 42);
  auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(Cancellation, CancelWakesEveryWaiterAtOnce) {
  CancellationToken token;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  auto start = Clock::now();
  waiters.emplace_back([&, copy = token] {
    copy.wait();
    ++woken;
  });
  waiters.emplace_back([&, copy = token] {
    if (copy.wait_for(std::chrono::minutes(5))) ++woken;
  });
  std::this_thread::sleep_for(milliseconds(50));
  token.cancel();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woken, 2);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
}

TEST(Cancellation, SubscriptionsAndCopies) {
  CancellationToken token;
  int calls = 0;
  {
    auto dropped = token.on_cancel([&] { calls += 100; });
  }  // dropping unregisters
  auto kept = token.on_cancel([&] { ++calls; });
  CancellationToken copy = token;
  { CancellationToken released = token; }  // releasing a copy never cancels
  EXPECT_FALSE(token.is_cancelled());
  copy.cancel();
  copy.cancel();
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_TRUE(token.wait_for(milliseconds(0)));
  EXPECT_EQ(calls, 1);
  auto late = token.on_cancel([&] { ++calls; });  // already cancelled: called at once
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tovra::host
