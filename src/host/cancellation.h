// CancellationToken: a cancellation handle shared by all its copies. Cancelling through any
// copy sets the flag for all; waiting on a cancelled token returns at once; dropping a copy
// never cancels. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tovra::host {

class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool is_cancelled() const;
  // Waits until cancelled or until `timeout` passed; true when cancelled.
  bool wait_for(std::chrono::milliseconds timeout) const;
  // Waits until cancelled.
  void wait() const;
  bool same_as(const CancellationToken& other) const { return state_ == other.state_; }

  // Calls `callback` once when the token is cancelled, on the cancelling thread (at once, on
  // this thread, when it already is). Dropping the subscription unregisters the callback and
  // waits for a callback that is running.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept = default;
    ~Subscription();

   private:
    friend class CancellationToken;
    struct Entry;
    std::shared_ptr<Entry> entry_;
  };
  [[nodiscard]] Subscription on_cancel(std::function<void()> callback) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tovra::host
