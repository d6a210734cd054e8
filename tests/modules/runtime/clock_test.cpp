/*
 * Tests the clocks: SystemClock reports wall time in milliseconds, and SleepUntilNs waits for a
 * monotonic deadline in nanoseconds, returning false when its stop token fires. SetClock swaps the
 * clock that clock() returns, and DeadlineAfterMs turns a delay into a saturating monotonic
 * deadline. FakeClock keeps wall and monotonic time apart: SetMs moves only wall time, while
 * AdvanceMs moves both and wakes sleepers whose deadline has come. It counts sleepers, so a test
 * can wait until a thread sleeps before it advances time or stops the thread.
 */
#include "modules/runtime/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <thread>

#include "testutil/thread_state.h"
#include "testutil/wait.h"

namespace runtime {
namespace {

using testutil::ElapsedMs;
// Serves both as a deadline at the end of time and as a delay that must saturate rather than
// overflow.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(SystemClockTest, NowIsUnixMilliseconds) {
  SystemClock c;
  int64_t secs = static_cast<int64_t>(std::time(nullptr));
  int64_t ms = c.NowMs();
  // The 2000 ms tolerance covers time() truncating to whole seconds plus scheduling delay.
  EXPECT_NEAR(static_cast<double>(ms), static_cast<double>(secs) * 1000, 2000);
}

TEST(SystemClockTest, SleepUntilReachesDeadline) {
  SystemClock c;
  auto start = std::chrono::steady_clock::now();
  // True means the deadline, 3 ms ahead on the monotonic clock, was reached rather than stopped.
  EXPECT_TRUE(c.SleepUntilNs(DeadlineAfterMs(c, 3), std::stop_token()));
  EXPECT_GE(ElapsedMs(start), 3);
}

TEST(SystemClockTest, StopEndsEvenAFarSleep) {
  // A deadline at the end of time must neither overflow nor keep the sleeper.
  SystemClock c;
  std::stop_source src;
  std::atomic<int> result{-1};
  std::atomic<pid_t> sleeper{0};
  std::thread t([&] {
    sleeper = gettid();
    result = c.SleepUntilNs(kMax, src.get_token()) ? 1 : 0;
  });
  // Stopped once it sleeps, not before: a late thread would only see a stop already made.
  ASSERT_TRUE(testutil::Eventually([&] { return sleeper != 0 && testutil::Blocked(sleeper); }));
  auto start = std::chrono::steady_clock::now();
  src.request_stop();
  t.join();
  // 0 means SleepUntilNs returned false because of the stop; under 1000 ms shows the thread was
  // woken rather than left to time out.
  EXPECT_EQ(result.load(), 0);
  EXPECT_LT(ElapsedMs(start), 1000);
}

TEST(SystemClockTest, AlreadyStoppedReturnsAtOnce) {
  SystemClock c;
  std::stop_source src;
  src.request_stop();
  // A token already stopped makes even a kMax deadline return false without sleeping.
  EXPECT_FALSE(c.SleepUntilNs(kMax, src.get_token()));
}

TEST(ClockTest, SetClockInstallsAndRestores) {
  FakeClock fake(1234);
  SetClock(&fake);
  EXPECT_EQ(clock().NowMs(), 1234);
  EXPECT_EQ(&clock(), &fake);
  SetClock(nullptr);
  EXPECT_NE(&clock(), &fake);
  // After restoring, clock() is a real system clock, so its time lies far past this threshold.
  EXPECT_GT(clock().NowMs(), 1'600'000'000'000);
}

TEST(ClockTest, DeadlineSaturates) {
  FakeClock fake;
  fake.AdvanceMs(5);
  // The deadline is monotonic ns plus ms × 1,000,000: 5,000,000 + 7,000,000 = 12,000,000. kMax /
  // 1000 ms times 1,000,000 exceeds int64, so the result clamps to kMax.
  EXPECT_EQ(DeadlineAfterMs(fake, 7), 12'000'000);
  EXPECT_EQ(DeadlineAfterMs(fake, kMax), kMax);
  EXPECT_EQ(DeadlineAfterMs(fake, kMax / 1000), kMax);
}

TEST(FakeClockTest, SetMovesWallTimeOnlyAdvanceMovesBoth) {
  FakeClock fake(1000);
  fake.SetMs(500);  // the date may jump back; the monotonic time stays
  EXPECT_EQ(fake.NowMs(), 500);
  // Monotonic time starts at 0 whatever wall time the fake was built with.
  EXPECT_EQ(fake.MonotonicNs(), 0);
  fake.AdvanceMs(250);
  EXPECT_EQ(fake.NowMs(), 750);
  EXPECT_EQ(fake.MonotonicNs(), 250'000'000);
  // Negative and zero advances change neither time: wall time stays 750 and monotonic time stays
  // 250,000,000.
  fake.AdvanceMs(-100);
  fake.AdvanceMs(0);
  EXPECT_EQ(fake.NowMs(), 750);
  EXPECT_EQ(fake.MonotonicNs(), 250'000'000);
}

TEST(FakeClockTest, SleepWaitsUntilTimeAdvancedFarEnough) {
  FakeClock fake;
  std::atomic<bool> woke{false};
  std::thread t([&] {
    fake.SleepMs(100);
    woke = true;
  });
  // Blocks until the thread is inside SleepMs, so the advances below count toward its deadline.
  fake.WaitForSleepers(1);
  fake.AdvanceMs(60);
  // 60 + 39 = 99 ms, one short of the 100 ms sleep.
  fake.AdvanceMs(39);
  // The sleeper stays counted until it leaves, so this is not a race.
  EXPECT_EQ(fake.Sleepers(), 1);
  EXPECT_FALSE(woke.load());
  // The last millisecond reaches exactly 100 ms; reaching the deadline is enough to wake the
  // sleeper.
  fake.AdvanceMs(1);
  t.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(fake.Sleepers(), 0);
}

TEST(FakeClockTest, ZeroAndNegativeSleepsReturnAtOnce) {
  FakeClock fake;
  fake.SleepMs(0);
  fake.SleepMs(-5);
  // Deadline 0 equals the current monotonic time, so it has already been reached and the call
  // returns true.
  EXPECT_TRUE(fake.SleepUntilNs(0, std::stop_token()));
}

TEST(FakeClockTest, StopWakesSleeperWithoutMovingTime) {
  FakeClock fake;
  std::stop_source src;
  std::atomic<int> result{-1};
  std::thread t([&] { result = fake.SleepUntilNs(kMax, src.get_token()) ? 1 : 0; });
  fake.WaitForSleepers(1);
  src.request_stop();
  t.join();
  EXPECT_EQ(result.load(), 0);
  // The stop wakes the sleeper with false and moves no time.
  EXPECT_EQ(fake.MonotonicNs(), 0);
}

TEST(FakeClockTest, AutoAdvanceRunsSleepsStraightThrough) {
  FakeClock fake(10'000);
  fake.SetAutoAdvance(true);
  auto start = std::chrono::steady_clock::now();
  // With auto-advance each sleep jumps time to its deadline. The 1000 sleeps add 60,000,000 ms of
  // wall time and 6 × 10^13 ns of monotonic time within seconds of real time.
  for (int i = 0; i < 1000; ++i) fake.SleepMs(60'000);
  EXPECT_LT(ElapsedMs(start), 2000);
  EXPECT_EQ(fake.NowMs(), 10'000 + 60'000'000);
  EXPECT_EQ(fake.MonotonicNs(), 60'000'000LL * 1'000'000);
}

TEST(FakeClockTest, DestroyingWakesLeftoverSleepers) {
  auto fake = std::make_unique<FakeClock>();
  std::atomic<int> result{-1};
  std::thread t([&, c = fake.get()] { result = c->SleepUntilNs(kMax, std::stop_token()) ? 1 : 0; });
  fake->WaitForSleepers(1);
  // The sleeper gets false on destruction, as if stopped.
  fake.reset();
  t.join();
  EXPECT_EQ(result.load(), 0);
}

}  // namespace
}  // namespace runtime
