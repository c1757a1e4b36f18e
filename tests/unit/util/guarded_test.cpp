/*
 * Checks that a guarded value becomes unusable once a lock holder leaves by an exception, and that
 * moving it carries over both the value and the poisoned state.
 */
#include "util/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tovra {
namespace {

TEST(Guarded, AHolderLeavingByAnExceptionPoisonsTheValueAndAMoveKeepsBoth) {
  Guarded<std::string> healthy(std::string("kept"));
  Guarded<std::string> moved(std::move(healthy));
  {
    auto held = moved.lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(**held, "kept");
  }

  Guarded<std::string> poisoned(std::string("lost"));
  try {
    // The throw destroys this holder during unwinding, which marks the value as poisoned; the
    // normal scope exit above does not.
    auto held = poisoned.lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(poisoned.poisoned());
  Guarded<std::string> moved_poisoned(std::move(poisoned));
  EXPECT_TRUE(moved_poisoned.poisoned());
  auto refused = moved_poisoned.lock();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace tovra
