#include "base/poison_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumvane::base {
namespace {

TEST(PoisonLock, ExceptionEscapingTheHolderPoisonsForGood) {
  PoisonMutex mu;
  { PoisonGuard guard(mu); }
  EXPECT_FALSE(mu.is_poisoned());

  // Thrown and caught inside the locked scope: the holder did not fail.
  {
    PoisonGuard guard(mu);
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(mu.is_poisoned());

  EXPECT_THROW(
      {
        PoisonGuard guard(mu);
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(mu.is_poisoned());

  // Still lockable, and every later holder sees the mark.
  PoisonGuard later(mu);
  EXPECT_TRUE(later.poisoned());
}

TEST(PoisonLock, GuardTakenWhileAnotherExceptionUnwindsIsNotBlamedForIt) {
  PoisonMutex mu;
  struct LocksInDestructor {
    PoisonMutex& mu;
    ~LocksInDestructor() { PoisonGuard guard(mu); }
  };
  try {
    LocksInDestructor cleanup{mu};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mu.is_poisoned());
}

}  // namespace
}  // namespace lumvane::base
