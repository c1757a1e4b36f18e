// DecodeBudget: the memory that image decodings running at the same time may hold together, so
// that concurrent saves cannot multiply what one image may use. A decoding reserves its cost
// before it allocates pixels and keeps the reservation until its pixels are freed; one that does
// not fit waits, in arrival order, for those ahead of it, and one larger than the whole budget
// waits until it is alone. Thread-safe; the budget must outlive its reservations.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tovra::images {

// What one decoding may use, and what the saves in flight share.
inline constexpr uint64_t decode_memory_limit = uint64_t{512} << 20;

class DecodeBudget {
 public:
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation();
    uint64_t bytes() const { return bytes_; }

   private:
    friend class DecodeBudget;
    Reservation(DecodeBudget& budget, uint64_t bytes) : budget_(&budget), bytes_(bytes) {}
    void release();

    DecodeBudget* budget_ = nullptr;
    uint64_t bytes_ = 0;
  };

  explicit DecodeBudget(uint64_t capacity = decode_memory_limit) : capacity_(capacity) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Blocks until `bytes` fit beside the reservations held (or none is held), after every
  // earlier caller has had its turn.
  Reservation reserve(uint64_t bytes);

  uint64_t capacity() const { return capacity_; }
  uint64_t in_use() const;

 private:
  void give_back(uint64_t bytes);

  const uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t in_use_ = 0;
  uint64_t next_ticket_ = 0;  // handed to the next caller
  uint64_t serving_ = 0;      // the ticket that may reserve now
};

}  // namespace tovra::images
