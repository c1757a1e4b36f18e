/*
 * Cancellation runs each registered callback outside the state mutex, so a callback may query the
 * token or subscribe again. The state mutex guards the flag and the subscriber list, while each
 * entry's own mutex orders its callback against the drop of its subscription. Only the first
 * cancel takes the list; a later one returns at once, perhaps while callbacks still run.
 */
#include "host/cancellation.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace tovra::host {

struct CancellationToken::Subscription::Entry {
  std::function<void()> callback;
  std::mutex running;  // held while the callback runs
  bool removed = false;
  // Weak because the state owns its subscribed entries; a strong pointer back would keep both
  // alive for good.
  std::weak_ptr<CancellationToken::State> owner;
};

struct CancellationToken::State {
  std::mutex mutex;
  std::condition_variable cancelled_cv;
  bool cancelled = false;
  std::vector<std::shared_ptr<Subscription::Entry>> subscribers;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  std::vector<std::shared_ptr<Subscription::Entry>> to_call;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    to_call.swap(state_->subscribers);
  }
  state_->cancelled_cv.notify_all();
  for (auto& entry : to_call) {
    std::lock_guard running(entry->running);
    if (!entry->removed && entry->callback) entry->callback();
  }
}

bool CancellationToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool CancellationToken::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->cancelled_cv.wait_for(lock, timeout, [this] { return state_->cancelled; });
}

void CancellationToken::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->cancelled_cv.wait(lock, [this] { return state_->cancelled; });
}

CancellationToken::Subscription CancellationToken::on_cancel(std::function<void()> callback) const {
  Subscription subscription;
  auto entry = std::make_shared<Subscription::Entry>();
  entry->callback = std::move(callback);
  entry->owner = state_;
  {
    std::lock_guard lock(state_->mutex);
    // Tested under the mutex that cancel swaps the list under, so a callback is either in that
    // list or called below, not both.
    if (!state_->cancelled) {
      state_->subscribers.push_back(entry);
      subscription.entry_ = std::move(entry);
      return subscription;
    }
  }
  entry->callback();
  return subscription;
}

CancellationToken::Subscription::~Subscription() {
  if (!entry_) return;
  if (auto owner = entry_->owner.lock()) {
    std::lock_guard lock(owner->mutex);
    std::erase(owner->subscribers, entry_);
  }
  // After cancel has taken the list, the erase above finds nothing. This lock then waits for a
  // running callback, or sets removed before cancel reaches the entry.
  std::lock_guard running(entry_->running);
  entry_->removed = true;
}

}  // namespace tovra::host
