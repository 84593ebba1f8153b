/*
 * Exercises the sender and receiver handles from make_bounded_channel across threads. A full
 * channel blocks send until recv frees a slot, and close wakes a blocked sender with false while
 * queued values still drain. Copies of one receiver compete, so each value reaches exactly one of
 * them. Once every receiver is gone, send fails even when it was blocked on a full channel.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace lumvane::base {
namespace {

using namespace std::chrono_literals;

TEST(Channel, BoundedSendWaitsForRoomUntilAReceiverTakesAValue) {
  auto [tx, rx] = make_bounded_channel<int>(2);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  std::atomic<bool> sent{false};
  // The lambda holds its own tx handle, so the blocked send does not rely on the test's binding.
  std::thread producer([&, tx = tx] {
    EXPECT_TRUE(tx.send(3));
    sent = true;
  });
  // The sleep gives the producer time to block on the full two-slot channel, so sent must still be
  // false afterwards.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(rx.recv(), 1);
  producer.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 3);
}

TEST(Channel, CloseReleasesABlockedSenderAndReceiversDrainWhatWasQueued) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::thread producer([tx = tx] { EXPECT_FALSE(tx.send(2)); });
  std::this_thread::sleep_for(20ms);
  tx.close();
  producer.join();
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, EveryValueReachesExactlyOneOfSeveralReceivers) {
  auto [tx, rx] = make_bounded_channel<int>(8);
  std::mutex mu;
  std::multiset<int> got;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&, rx = rx]() mutable {
      while (auto v = rx.recv()) {
        std::lock_guard lock(mu);
        got.insert(*v);
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([w, tx = tx] {
      for (int i = 0; i < 500; ++i) ASSERT_TRUE(tx.send(w * 1000 + i));
    });
  }
  for (auto& t : writers) t.join();
  // Each writer's copy of tx was destroyed when its thread finished, so this handle was the only
  // sender left.
  tx.reset();  // the last sender goes: the readers end
  for (auto& t : readers) t.join();
  ASSERT_EQ(got.size(), 1500u);
  // Turning the multiset into a set exposes any value delivered twice: 1500 received and 1500
  // distinct means none was repeated.
  EXPECT_EQ(std::set<int>(got.begin(), got.end()).size(), 1500u);
}

TEST(Channel, SendsFailOnceEveryReceiverIsGoneEvenWhenFull) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::optional<Receiver<int>> second(rx);
  std::thread producer([tx = tx] { EXPECT_FALSE(tx.send(2)); });
  { auto gone = std::move(rx); }
  std::this_thread::sleep_for(20ms);
  second.reset();
  producer.join();
  EXPECT_FALSE(tx.send(3));
}

}  // namespace
}  // namespace lumvane::base
