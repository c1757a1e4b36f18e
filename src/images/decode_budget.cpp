/*
 * Admits callers by ticket: reserve takes a number under the mutex and waits until it is served
 * and its bytes fit, and the returned Reservation gives them back when destroyed or assigned over.
 * Both paths wake every waiter, since only the one whose ticket is served can go on.
 */
#include "images/decode_budget.h"

#include <utility>

namespace tovra::images {

DecodeBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeBudget::Reservation& DecodeBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

DecodeBudget::Reservation::~Reservation() {
  release();
}

void DecodeBudget::Reservation::release() {
  if (budget_) budget_->give_back(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

DecodeBudget::Reservation DecodeBudget::reserve(uint64_t bytes) {
  std::unique_lock lock(mutex_);
  uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] {
    // An oversized reservation held alone puts in_use_ above the capacity; testing that first
    // keeps the subtraction from wrapping around.
    return serving_ == ticket &&
           (in_use_ == 0 || (in_use_ <= capacity_ && bytes <= capacity_ - in_use_));
  });
  in_use_ += bytes;
  ++serving_;
  lock.unlock();
  changed_.notify_all();
  return Reservation(*this, bytes);
}

uint64_t DecodeBudget::in_use() const {
  std::lock_guard guard(mutex_);
  return in_use_;
}

void DecodeBudget::give_back(uint64_t bytes) {
  {
    std::lock_guard guard(mutex_);
    in_use_ -= bytes;
  }
  changed_.notify_all();
}

}  // namespace tovra::images
