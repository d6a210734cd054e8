/*
 * Tests Context, a cancellation signal whose sleeps run on whichever clock is installed. The
 * fixture installs a FakeClock, so SleepFor and Wait wait on fake time and show up in the fake's
 * sleeper count. Cancel on any copy wakes every sleeper and waiter, and after it every sleep
 * returns false at once. The last two tests use the system clock.
 */
#include "modules/runtime/context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "modules/runtime/clock.h"
#include "testutil/thread_state.h"
#include "testutil/wait.h"

namespace runtime {
namespace {

using testutil::ElapsedMs;

class ContextFakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClock(&fake_); }
  void TearDown() override { SetClock(nullptr); }
  // A nonzero start time lets the cancel test show that wall time never moved.
  FakeClock fake_{1'000'000};
};

TEST_F(ContextFakeClockTest, SleepForEndsWhenFakeTimePasses) {
  Context ctx;
  std::atomic<int> result{-1};
  // The thread sleeps 30,000 ms of fake time; it should still be waiting at 29,999 ms and return
  // true on the final millisecond.
  std::thread t([&] { result = ctx.SleepFor(30'000) ? 1 : 0; });
  fake_.WaitForSleepers(1);
  fake_.AdvanceMs(29'999);
  EXPECT_EQ(result.load(), -1);
  fake_.AdvanceMs(1);
  t.join();
  EXPECT_EQ(result.load(), 1);
}

TEST_F(ContextFakeClockTest, CancelWakesEverySleeper) {
  Context ctx;
  Context copy = ctx;  // copies share the signal
  std::atomic<int> falses{0};
  std::thread a([&] { falses += ctx.SleepFor(60'000) ? 0 : 1; });
  std::thread b([&] { falses += copy.SleepFor(5) ? 0 : 1; });
  std::thread w([&] {
    copy.Wait();
    falses += 1;
  });
  // Wait also counts as a fake-clock sleeper, hence three.
  fake_.WaitForSleepers(3);
  copy.Cancel();
  a.join();
  b.join();
  w.join();
  // Each thread adds 1 only on a false return or after Wait, so 3 means Cancel woke all of them;
  // b's 5 ms sleep never elapsed because time stood still.
  EXPECT_EQ(falses.load(), 3);
  EXPECT_TRUE(ctx.Done());
  EXPECT_EQ(fake_.NowMs(), 1'000'000);  // nobody moved the time
}

TEST_F(ContextFakeClockTest, CancelledContextNeverSleeps) {
  Context ctx;
  ctx.Cancel();
  ctx.Cancel();  // idempotent
  EXPECT_FALSE(ctx.SleepFor(1000));
  EXPECT_FALSE(ctx.SleepFor(0));
  // A deadline already passed still yields false: cancellation wins over a reached deadline.
  EXPECT_FALSE(ctx.SleepUntilNs(0));
  ctx.Wait();  // returns at once
  // No call registered a sleeper, so a cancelled context never blocks on the clock.
  EXPECT_EQ(fake_.Sleepers(), 0);
}

TEST_F(ContextFakeClockTest, NonPositiveSleepReturnsTrueAtOnce) {
  Context ctx;
  // Non-positive durations return true at once and do not cancel the context.
  EXPECT_TRUE(ctx.SleepFor(0));
  EXPECT_TRUE(ctx.SleepFor(-10));
  EXPECT_FALSE(ctx.Done());
}

TEST(ContextSystemClockTest, CancelWakesARealSleep) {
  Context ctx;
  std::atomic<int> result{-1};
  std::atomic<pid_t> sleeper{0};
  std::thread t([&] {
    sleeper = gettid();
    result = ctx.SleepFor(60'000) ? 1 : 0;
  });
  // Cancelled once it sleeps, not before: a late thread would only see a cancel already made.
  ASSERT_TRUE(testutil::Eventually([&] { return sleeper != 0 && testutil::Blocked(sleeper); }));
  auto start = std::chrono::steady_clock::now();
  ctx.Cancel();
  t.join();
  EXPECT_EQ(result.load(), 0);
  // A 60-second sleep returns false within a second of Cancel.
  EXPECT_LT(ElapsedMs(start), 1000);
}

TEST(ContextSystemClockTest, ShortRealSleepCompletes) {
  Context ctx;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ctx.SleepFor(3));
  EXPECT_GE(ElapsedMs(start), 3);
}

}  // namespace
}  // namespace runtime
