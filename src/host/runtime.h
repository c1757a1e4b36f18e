// Runtime: the async runtime. Async tasks never wait behind one another (each gets a thread of
// its own), blocking work runs on a bounded pool, timers run callbacks without holding a
// thread while they wait. A thread the system refuses is a fatal stop (start_required_thread).
// Thread-safe; destroying it waits for running timers' callbacks but not for tasks (which own
// what they use).
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "host/cancellation.h"

namespace tovra::host {

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` at once on a thread of its own and lets it run on alone.
  void spawn(std::function<void()> task);

  // Runs `work` on the blocking pool; the future carries its result or its exception.
  template <class F>
  auto spawn_blocking(F work) -> std::future<decltype(work())> {
    using R = decltype(work());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto future = task->get_future();
    run_blocking([task] { (*task)(); });
    return future;
  }

  // Calls `callback` on a worker once `delay` has passed, unless `cancel` fires first.
  void after(std::chrono::milliseconds delay, std::function<void()> callback,
             CancellationToken cancel = {});

  // Calls `tick` every `period`; the first tick is due at once. Ticks missed by more than a
  // period fire at once, one after another. Runs until `cancel` fires or the runtime ends.
  void every(std::chrono::milliseconds period, std::function<void()> tick,
             CancellationToken cancel = {});

 private:
  void run_blocking(std::function<void()> job);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::host
