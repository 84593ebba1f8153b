/*
 * Tests MemoryBudget, a shared byte capacity, and MemoryScope, a per-thread reservation against
 * it. A request past the whole capacity fails at once. Nested scopes on one thread add up and are
 * released when the outermost one ends. A request that would fit later waits for other threads to
 * release memory, but a wait that could only end through another waiting holder fails instead.
 */
#include "base/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace lumvane::base {
namespace {

using namespace std::chrono_literals;

// One mebibyte, so sizes read the way the messages print them.
constexpr std::uint64_t kMiB = 1 << 20;

// Waits (bounded) until `done` holds.
template <class Done>
bool eventually(Done done) {
  // The ten-second deadline turns a hung wait into a failed check instead of a stuck test.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(MemoryBudget, AReservationPastTheCapacityFailsAtOnceAndHoldsNothing) {
  MemoryBudget budget(100 * kMiB);
  MemoryScope scope(budget);
  ASSERT_TRUE(scope.reserve(60 * kMiB));
  // 60 held plus 41 asked makes 101 MiB, past the 100 MiB capacity, so the call fails without
  // waiting and the first 60 stay reserved.
  EXPECT_EQ(scope.reserve(41 * kMiB).message(), "decoding needs 101 MiB, more than the 100 MiB decode memory limit");
  EXPECT_EQ(scope.reserved_bytes(), 60 * kMiB);
  EXPECT_EQ(budget.in_use_bytes(), 60 * kMiB);
}

TEST(MemoryBudget, NestedScopesOfOneThreadAddUpAndEndWithTheOutermost) {
  MemoryBudget budget(100 * kMiB);
  {
    MemoryScope flow(budget);
    ASSERT_TRUE(flow.reserve(10 * kMiB));
    {
      MemoryScope decoder(budget);
      ASSERT_TRUE(decoder.reserve(20 * kMiB));
      // The inner scope reports the thread's whole reservation, 10 plus 20.
      EXPECT_EQ(decoder.reserved_bytes(), 30 * kMiB);
    }
    // The decoder's pixels live on in the flow.
    EXPECT_EQ(budget.in_use_bytes(), 30 * kMiB);
  }
  EXPECT_EQ(budget.in_use_bytes(), 0u);
  // peak_bytes keeps the highest total reached, here while both scopes held memory.
  EXPECT_EQ(budget.peak_bytes(), 30 * kMiB);
}

TEST(MemoryBudget, WorkersWaitForEachOtherInsteadOfMultiplyingTheCap) {
  MemoryBudget budget(100 * kMiB);
  std::promise<void> release_first;
  std::atomic<bool> first_holds{false};
  std::thread first([&] {
    MemoryScope scope(budget);
    ASSERT_TRUE(scope.reserve(80 * kMiB));
    first_holds = true;
    release_first.get_future().wait();
  });
  ASSERT_TRUE(eventually([&] { return first_holds.load(); }));
  std::atomic<bool> second_done{false};
  std::thread second([&] {
    MemoryScope scope(budget);
    EXPECT_TRUE(scope.reserve(50 * kMiB));
    second_done = true;
  });
  // 80 held plus 50 asked exceeds 100 MiB, although 50 alone fits, so the second thread must block
  // until the first releases.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second_done.load()) << "the second decode must wait for the memory";
  release_first.set_value();
  first.join();
  second.join();
  EXPECT_TRUE(second_done.load());
  // The peak stays at 80 because the second reservation was granted only after the first 80 were
  // released.
  EXPECT_EQ(budget.peak_bytes(), 80 * kMiB);
  EXPECT_EQ(budget.in_use_bytes(), 0u);
}

TEST(MemoryBudget, AHolderThatWouldWaitOnWaitingHoldersFailsAndTheOtherGoesOn) {
  MemoryBudget budget(100 * kMiB);
  std::atomic<bool> b_holds{false};
  Status a_result = Error{"not run"};
  std::thread a([&] {
    MemoryScope scope(budget);
    ASSERT_TRUE(scope.reserve(60 * kMiB));
    ASSERT_TRUE(eventually([&] { return b_holds.load(); }));
    a_result = scope.reserve(30 * kMiB);  // waits for B
  });
  std::optional<MemoryScope> b(std::in_place, budget);
  ASSERT_TRUE(b->reserve(30 * kMiB));
  b_holds = true;
  // Wait until A is blocked on its 30 MiB request, which can only be met from B's memory.
  ASSERT_TRUE(eventually([&] { return budget.waiting_holders() == 1; }));
  // Both would wait for the other for ever: the second to wait gives up.
  EXPECT_EQ(b->reserve(20 * kMiB).message(),
            "decode memory busy: 20 MiB more are needed while other decodes hold the rest of the 100 MiB limit");
  // The refused request leaves B's earlier 30 MiB in place.
  EXPECT_EQ(b->reserved_bytes(), 30 * kMiB);
  b.reset();  // B's flow fails and releases what it held
  a.join();
  // With B's 30 released, A's 60 plus 30 fits, so its waiting request succeeds.
  EXPECT_TRUE(a_result) << a_result.message();
}

}  // namespace
}  // namespace lumvane::base
