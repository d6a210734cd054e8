#include "modules/runtime/engine_claim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace runtime {
namespace {

struct Shared {
  std::atomic<bool> isWorking{false};
  std::atomic<bool> forceStop{false};
  std::mutex stopMu;
  std::condition_variable idle;
};

// One job at a time: a second claim fails while any copy of the first lives, and the last
// copy frees the engine with its stop request cleared.
TEST(EngineClaimTest, HeldUntilTheLastCopyGoes) {
  auto st = std::make_shared<Shared>();
  auto claim = EngineClaim<Shared>::Take(st);
  ASSERT_NE(claim, nullptr);
  EXPECT_EQ(claim->shared(), st);
  EXPECT_TRUE(st->isWorking.load());
  EXPECT_EQ(EngineClaim<Shared>::Take(st), nullptr);

  st->forceStop.store(true);
  auto copy = claim;
  claim.reset();
  EXPECT_TRUE(st->isWorking.load());
  EXPECT_TRUE(st->forceStop.load());
  copy.reset();
  EXPECT_FALSE(st->isWorking.load());
  EXPECT_FALSE(st->forceStop.load());
  EXPECT_NE(EngineClaim<Shared>::Take(st), nullptr);
}

// A claim that keeps the state alive outlives the engine's own reference to it.
TEST(EngineClaimTest, KeepsTheStateAlive) {
  auto st = std::make_shared<Shared>();
  auto claim = EngineClaim<Shared>::Take(st);
  const std::weak_ptr<Shared> weak = st;
  st.reset();
  EXPECT_FALSE(weak.expired());
  claim.reset();
  EXPECT_TRUE(weak.expired());
}

// With a condition variable given, freeing the engine wakes a thread waiting for it to go idle;
// without the wake-up the wait would run out its whole bound.
TEST(EngineClaimTest, WakesTheIdleWaiter) {
  auto st = std::make_shared<Shared>();
  auto claim = EngineClaim<Shared>::Take(st, &st->idle);
  ASSERT_NE(claim, nullptr);
  std::atomic<bool> waiting{false};
  std::chrono::steady_clock::duration waited{};
  std::thread waiter([&] {
    std::unique_lock lock(st->stopMu);
    waiting = true;
    const auto start = std::chrono::steady_clock::now();
    st->idle.wait_for(lock, std::chrono::seconds(10), [&] { return !st->isWorking.load(); });
    waited = std::chrono::steady_clock::now() - start;
  });
  while (!waiting.load()) std::this_thread::yield();
  claim.reset();  // takes stopMu, so the waiter is asleep in wait_for by then
  waiter.join();
  EXPECT_LT(waited, std::chrono::seconds(5));
}

}  // namespace
}  // namespace runtime
