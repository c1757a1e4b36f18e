// Guarded<T>: a value behind a mutex that records poisoning. A holder that leaves its lock by an
// exception marks the value poisoned; every later lock() then fails, so the caller can report
// or stop as its own rules say. Thread-safe.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "util/result.h"

namespace tovra {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  // Moving is for building a value before it is shared: the value moves under the source's
  // lock, and a poisoned source gives a poisoned value.
  Guarded(Guarded&& other) {
    std::lock_guard guard(other.mutex_);
    value_ = std::move(other.value_);
    poisoned_ = other.poisoned_;
  }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  Guarded& operator=(Guarded&&) = delete;

  class Lock {
   public:
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner)
        : owner_(owner), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    int exceptions_at_entry_;
  };

  // Takes the lock; fails with "poisoned lock: another task failed inside" when poisoned.
  Result<Lock> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return error("poisoned lock: another task failed inside");
    }
    return Lock(this);
  }

  bool poisoned() {
    std::lock_guard guard(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace tovra
