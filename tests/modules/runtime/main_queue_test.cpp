/*
 * Tests MainQueue: Post may be called from any thread and only appends; Drain runs the queued work
 * on the calling thread in posting order and returns how many ran. Drain runs only what was
 * pending when it began, so work posted while it runs waits for the next Drain. Main() gives the
 * process-wide queue.
 */
#include "modules/runtime/main_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace runtime {
namespace {

TEST(MainQueueTest, DrainRunsPostedWorkInOrderOnTheCallingThread) {
  MainQueue q;
  std::vector<int> order;
  std::vector<std::thread::id> ids;
  for (int i = 0; i < 5; ++i) {
    q.Post([&, i] {
      order.push_back(i);
      ids.push_back(std::this_thread::get_id());
    });
  }
  EXPECT_EQ(q.Pending(), 5u);
  EXPECT_TRUE(order.empty());  // nothing runs before Drain
  // Drain's result is the count run, in posting order.
  EXPECT_EQ(q.Drain(), 5u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (auto id : ids) EXPECT_EQ(id, std::this_thread::get_id());
  // Draining an empty queue runs nothing and returns 0.
  EXPECT_EQ(q.Drain(), 0u);
}

TEST(MainQueueTest, WorkPostedDuringDrainWaitsForTheNextDrain) {
  MainQueue q;
  int runs = 0;
  // Re-posting itself must not make one Drain loop forever.
  std::function<void()> again = [&] {
    ++runs;
    q.Post(again);
  };
  q.Post(again);
  // Only the one pending item ran, although it posted itself again while running.
  EXPECT_EQ(q.Drain(), 1u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(q.Pending(), 1u);
  EXPECT_EQ(q.Drain(), 1u);
  EXPECT_EQ(runs, 2);
}

TEST(MainQueueTest, PostsFromManyThreadsAllRunAndKeepPerThreadOrder) {
  MainQueue q;
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        q.Post([&seen, t, i] { seen[static_cast<size_t>(t)].push_back(i); });
    });
  }
  size_t ran = 0;
  // Drains concurrently with the posters until all 8 × 500 = 4000 items have run.
  while (ran < static_cast<size_t>(kThreads * kEach)) {
    ran += q.Drain();  // drains while posters are still posting
    std::this_thread::yield();
  }
  for (auto& p : posters) p.join();
  EXPECT_EQ(q.Drain(), 0u);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[static_cast<size_t>(t)].size(), static_cast<size_t>(kEach));
    // Threads interleave in the queue, but each thread's items must run in its own posting order,
    // 0 through 499.
    for (size_t i = 0; i < kEach; ++i)
      ASSERT_EQ(seen[static_cast<size_t>(t)][i], static_cast<int>(i));
  }
}

TEST(MainQueueTest, ProcessWideQueue) {
  int ran = 0;
  Main().Post([&] { ++ran; });
  // Main() returns the same queue on each call, so the item posted through one call is drained
  // through another.
  Main().Drain();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace runtime
