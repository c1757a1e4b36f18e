#include "host/runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "util/required_thread.h"

namespace tovra::host {

namespace {

// Blocking pool: as many threads as cores, at least two; jobs queue FIFO.
class BlockingPool {
 public:
  BlockingPool() {
    unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i)
      threads_.push_back(start_required_thread([this] { work(); }));
  }
  ~BlockingPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// One thread that sleeps until the earliest timer is due, then hands its callback to a task.
class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TimerQueue(std::function<void(std::function<void()>)> launch)
      : launch_(std::move(launch)), thread_(start_required_thread([this] { loop(); })) {}
  ~TimerQueue() { stop(); }
  // Ends the timer thread: no callback is launched afterwards; add() still accepts timers.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void add(Clock::time_point due, std::function<void()> callback, CancellationToken cancel) {
    {
      std::lock_guard lock(mutex_);
      timers_.push_back({due, std::move(callback), std::move(cancel)});
    }
    changed_.notify_all();
  }
  void wake() { changed_.notify_all(); }

 private:
  struct Timer {
    Clock::time_point due;
    std::function<void()> callback;
    CancellationToken cancel;
  };
  void loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      std::erase_if(timers_, [](const Timer& t) { return t.cancel.is_cancelled(); });
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (next == timers_.end() || it->due < next->due) next = it;
      if (next == timers_.end()) {
        changed_.wait_for(lock, std::chrono::milliseconds(250));
        continue;
      }
      if (next->due > Clock::now()) {
        // Cancelled timers are swept on the next wake; bound the wait so they go soon.
        changed_.wait_until(lock,
                            std::min(next->due, Clock::now() + std::chrono::milliseconds(250)));
        continue;
      }
      auto callback = std::move(next->callback);
      timers_.erase(next);
      lock.unlock();
      launch_(std::move(callback));
      lock.lock();
    }
  }
  std::function<void(std::function<void()>)> launch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Timer> timers_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

// Shutdown order matters: the timer thread stops first, so it launches nothing into a pool that
// is going; then the pool finishes its queued jobs, whose periodic ticks may still add timers to
// the (stopped, still alive) queue; the queue goes last.
struct Runtime::Impl {
  TimerQueue timers{[this](std::function<void()> callback) { pool.submit(std::move(callback)); }};
  BlockingPool pool;
  ~Impl() { timers.stop(); }
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}
Runtime::~Runtime() = default;

void Runtime::spawn(std::function<void()> task) {
  start_required_thread(std::move(task)).detach();
}

void Runtime::run_blocking(std::function<void()> job) {
  impl_->pool.submit(std::move(job));
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> callback,
                    CancellationToken cancel) {
  impl_->timers.add(TimerQueue::Clock::now() + delay, std::move(callback), std::move(cancel));
}

namespace {
struct PeriodicState {
  std::chrono::milliseconds period;
  std::function<void()> tick;
  CancellationToken cancel;
  TimerQueue::Clock::time_point due;
};
}  // namespace

void Runtime::every(std::chrono::milliseconds period, std::function<void()> tick,
                    CancellationToken cancel) {
  auto state = std::make_shared<PeriodicState>(
      PeriodicState{period, std::move(tick), std::move(cancel), TimerQueue::Clock::now()});
  // Each tick schedules the next one from its own due time, so missed ticks fire at once.
  auto fire = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weak_fire = fire;
  *fire = [impl = impl_.get(), state, weak_fire] {
    if (state->cancel.is_cancelled()) return;
    state->tick();
    state->due += state->period;
    if (auto next = weak_fire.lock())
      impl->timers.add(
          state->due, [next] { (*next)(); }, state->cancel);
  };
  impl_->timers.add(
      state->due, [fire] { (*fire)(); }, state->cancel);
}

}  // namespace tovra::host
