/*
 * Checks that a byte budget shared between threads grants reservations in arrival order, holds
 * back what does not fit and counts bytes as free again once a reservation ends. The test thread
 * holds reservations while another thread asks through reserve_later, and short waits on the
 * resulting future tell blocked from granted. The last test puts save_image behind such a budget.
 */
#include "images/decode_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "image_fixtures.h"
#include "images/image_store.h"

namespace tovra::images {
namespace {

using namespace std::chrono_literals;

// A reservation made on another thread; `done` tells whether it has been granted. The tests
// expect rather than assert while one is pending: every path must give back what blocks it.
struct Pending {
  std::future<DecodeBudget::Reservation> reservation;
  bool done(std::chrono::milliseconds wait = 200ms) {
    return reservation.wait_for(wait) == std::future_status::ready;
  }
};

// The budget is captured by reference and must outlive the task. A std::async future blocks in its
// destructor until the task ends, so a test that never released the blocking reservation would
// hang.
Pending reserve_later(DecodeBudget& budget, uint64_t bytes) {
  return {std::async(std::launch::async, [&budget, bytes] { return budget.reserve(bytes); })};
}

TEST(DecodeBudget, GrantsWhatFitsAndMakesTheRestWaitForAGiveBack) {
  DecodeBudget budget(100);
  auto first = budget.reserve(60);
  auto second = budget.reserve(40);
  EXPECT_EQ(budget.in_use(), 100u);

  Pending third = reserve_later(budget, 30);
  EXPECT_FALSE(third.done()) << "30 more do not fit beside 100";
  // Overwriting the reservation returns its 40 bytes: 60 stay in use, and 60 + 30 = 90 fits.
  second = {};
  EXPECT_TRUE(third.done(5s));
  EXPECT_EQ(budget.in_use(), 90u);
  first = {};
  // The reservation moves into a temporary that dies with this statement, returning the last 30
  // bytes.
  third.reservation.get();
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(DecodeBudget, ServesInArrivalOrderAndLetsAnOversizedOneRunAlone) {
  DecodeBudget budget(100);
  auto held = budget.reserve(50);
  Pending oversized = reserve_later(budget, 250);
  EXPECT_FALSE(oversized.done()) << "more than the whole budget waits until it is alone";
  Pending small = reserve_later(budget, 10);
  EXPECT_FALSE(small.done()) << "a small one does not overtake the one waiting before it";

  held = {};
  EXPECT_TRUE(oversized.done(5s));
  EXPECT_FALSE(small.done()) << "nothing runs beside the oversized one";
  oversized.reservation.get();
  EXPECT_TRUE(small.done(5s));
  EXPECT_EQ(small.reservation.get().bytes(), 10u);
}

TEST(DecodeBudget, ASaveDecodesOnlyOnceItsPixelsFitTheSharedBudget) {
  test::TempDir dir;
  std::string photo = test::jpeg_bytes(test::photo_like_image(300, 200).get());
  DecodeBudget budget(300 * 200 * 3);
  auto held = budget.reserve(1);
  auto save = std::async(std::launch::async, [&] { return save_image(dir.path(), photo, budget); });
  EXPECT_EQ(save.wait_for(200ms), std::future_status::timeout)
      << "the save's 180,000 bytes of pixels do not fit beside the byte held";
  held = {};
  auto path = save.get();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(budget.in_use(), 0u) << "the save gives its share back";
}

}  // namespace
}  // namespace tovra::images
