#include "modules/runtime/timer_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/runtime/clock.h"
#include "modules/runtime/context.h"
#include "modules/runtime/task_runner.h"
#include "testutil/wait.h"

namespace runtime {
namespace {

using testutil::Eventually;

// Time stands still unless the test advances it; callbacks run on the fixture's own runner,
// which the test can shut down to know that every dispatched callback has finished.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClock(&fake_); }
  void TearDown() override {
    timers_.Shutdown();
    runner_.Shutdown(-1);
    SetClock(nullptr);
  }

  // Arms a timer later than everything else and waits until it ran, then joins every
  // callback: anything due up to now has been dispatched and has finished by then.
  void Settle() {
    std::atomic<bool> done{false};
    auto t = timers_.After(1, [&] { done = true; });
    fake_.AdvanceMs(1);
    ASSERT_TRUE(Eventually([&] { return done.load(); }));
  }

  FakeClock fake_{5'000'000};
  TaskRunner runner_;
  TimerService timers_{runner_};
};

TEST_F(TimerTest, FiresOnceWhenFakeTimeReachesTheDeadline) {
  std::atomic<int> fired{0};
  auto t = timers_.After(100, [&] { ++fired; });
  EXPECT_TRUE(t.Armed());
  fake_.AdvanceMs(99);
  Settle();  // moves the time by 1 more: now exactly at the deadline
  ASSERT_TRUE(Eventually([&] { return fired.load() == 1; }));
  fake_.AdvanceMs(10'000);
  Settle();
  runner_.Shutdown(-1);
  EXPECT_EQ(fired.load(), 1);
  EXPECT_FALSE(t.Armed());
}

TEST_F(TimerTest, NotDueBeforeTheDeadline) {
  std::atomic<int> fired{0};
  auto t = timers_.After(100, [&] { ++fired; });
  fake_.AdvanceMs(98);
  Settle();  // 99 ms passed
  EXPECT_EQ(fired.load(), 0);
  EXPECT_TRUE(t.Armed());
}

TEST_F(TimerTest, ReArmedTimerFiresOnceAtTheNewTime) {
  std::atomic<int> fired{0};
  auto t = timers_.After(100, [&] { ++fired; });
  fake_.AdvanceMs(50);
  EXPECT_TRUE(t.Reset(100));  // was armed; now due at 150
  fake_.AdvanceMs(60);        // 110: past the first arming
  Settle();                   // 111
  EXPECT_EQ(fired.load(), 0);
  fake_.AdvanceMs(38);
  Settle();  // 150
  ASSERT_TRUE(Eventually([&] { return fired.load() == 1; }));
  fake_.AdvanceMs(1000);
  Settle();
  runner_.Shutdown(-1);
  EXPECT_EQ(fired.load(), 1);
}

TEST_F(TimerTest, ResetAfterFiringFiresAgain) {
  std::atomic<int> fired{0};
  auto t = timers_.After(10, [&] { ++fired; });
  fake_.AdvanceMs(10);
  ASSERT_TRUE(Eventually([&] { return fired.load() == 1; }));
  EXPECT_FALSE(t.Reset(10));  // was not armed any more
  fake_.AdvanceMs(10);
  ASSERT_TRUE(Eventually([&] { return fired.load() == 2; }));
}

TEST_F(TimerTest, StopKeepsTheTimerFromFiring) {
  std::atomic<int> fired{0};
  auto t = timers_.After(10, [&] { ++fired; });
  EXPECT_TRUE(t.Stop());
  EXPECT_FALSE(t.Stop());  // already stopped
  EXPECT_FALSE(t.Armed());
  fake_.AdvanceMs(100);
  Settle();
  runner_.Shutdown(-1);
  EXPECT_EQ(fired.load(), 0);
}

TEST_F(TimerTest, StopAfterFiringReportsFalse) {
  std::atomic<int> fired{0};
  auto t = timers_.After(10, [&] { ++fired; });
  fake_.AdvanceMs(10);
  ASSERT_TRUE(Eventually([&] { return fired.load() == 1; }));
  EXPECT_FALSE(t.Stop());
}

TEST_F(TimerTest, CallbacksNeverRunOnTheTimerThread) {
  // The first callback blocks until the second has run. Were callbacks run on the timer
  // thread, the second could never fire.
  std::atomic<bool> second_ran{false};
  std::atomic<bool> first_saw_second{false};
  std::atomic<int> live_in_callback{0};
  std::thread::id first_id, second_id;
  auto a = timers_.After(10, [&] {
    first_id = std::this_thread::get_id();
    live_in_callback = runner_.Live();
    first_saw_second = Eventually([&] { return second_ran.load(); });
  });
  auto b = timers_.After(20, [&] {
    second_id = std::this_thread::get_id();
    second_ran = true;
  });
  fake_.AdvanceMs(10);
  ASSERT_TRUE(Eventually([&] { return live_in_callback.load() > 0; }));
  fake_.AdvanceMs(10);
  EXPECT_TRUE(Eventually([&] { return second_ran.load(); }));
  runner_.Shutdown(-1);
  EXPECT_TRUE(first_saw_second.load());
  EXPECT_NE(first_id, second_id);
  EXPECT_NE(first_id, std::this_thread::get_id());
  EXPECT_GE(live_in_callback.load(), 1);  // it ran as one of the runner's tasks
}

TEST_F(TimerTest, DroppedHandleStillFiresAndZeroDelayFiresWithoutAdvancing) {
  std::atomic<int> fired{0};
  timers_.After(0, [&] { ++fired; });
  timers_.After(-5, [&] { ++fired; });
  EXPECT_TRUE(Eventually([&] { return fired.load() == 2; }));
}

TEST_F(TimerTest, ManyTimersEachFireExactlyOnce) {
  constexpr int kN = 200;
  std::vector<std::atomic<int>> fired(kN);
  std::vector<Timer> handles;
  for (int i = 0; i < kN; ++i) {
    handles.push_back(
        timers_.After((i * 37) % 500 + 1, [&fired, i] { ++fired[static_cast<size_t>(i)]; }));
  }
  for (int i = 0; i < kN; i += 3) handles[static_cast<size_t>(i)].Reset((i * 11) % 300 + 1);
  for (int step = 0; step < 60; ++step) fake_.AdvanceMs(10);
  Settle();
  runner_.Shutdown(-1);
  for (int i = 0; i < kN; ++i) EXPECT_EQ(fired[static_cast<size_t>(i)].load(), 1) << "timer " << i;
}

TEST_F(TimerTest, ShutdownDropsArmedTimersAndLaterResets) {
  std::atomic<int> fired{0};
  auto t = timers_.After(10, [&] { ++fired; });
  timers_.Shutdown();
  EXPECT_FALSE(t.Armed());
  EXPECT_FALSE(t.Reset(1));
  EXPECT_FALSE(t.Armed());
  auto u = timers_.After(0, [&] { ++fired; });
  EXPECT_FALSE(u.Armed());
  fake_.AdvanceMs(100);
  runner_.Shutdown(-1);
  EXPECT_EQ(fired.load(), 0);
}

TEST_F(TimerTest, RefusedByAStoppedRunnerTheTimerDoesNotFire) {
  std::atomic<int> fired{0};
  runner_.Shutdown(-1);
  auto t = timers_.After(0, [&] { ++fired; });
  ASSERT_TRUE(Eventually([&] { return !t.Armed(); }));
  EXPECT_EQ(fired.load(), 0);
}

TEST_F(TimerTest, WaitIdleReturnsOnceEverythingDueHasRun) {
  std::mutex mu;
  std::vector<std::string> ran;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> g(mu);
    ran.push_back(what);
  };
  // Slow callbacks, a callback arming a timer due at once and one starting a task: each must
  // have finished when WaitIdle returns, without any polling by the test.
  auto a = timers_.After(100, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    note("a");
  });
  auto b = timers_.After(200, [&] {
    timers_.After(0, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      note("b-chained");
    });
  });
  auto c = timers_.After(300, [&] {
    runner_.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      note("c-task");
    });
  });
  auto later = timers_.After(301, [&] { note("later"); });

  EXPECT_TRUE(timers_.WaitIdle(5000));  // nothing due yet
  fake_.AdvanceMs(300);
  ASSERT_TRUE(timers_.WaitIdle(5000));
  {
    std::lock_guard<std::mutex> g(mu);
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b-chained", "c-task"}));
  }
  EXPECT_TRUE(later.Armed());
  fake_.AdvanceMs(1);
  ASSERT_TRUE(timers_.WaitIdle(5000));
  std::lock_guard<std::mutex> g(mu);
  EXPECT_EQ(ran.size(), 4u);
}

TEST_F(TimerTest, WaitIdleGivesUpOnAStuckCallbackAndIsIdleAfterShutdown) {
  Context release;
  auto t = timers_.After(10, [&] { release.Wait(); });
  fake_.AdvanceMs(10);
  EXPECT_FALSE(timers_.WaitIdle(20));
  release.Cancel();
  EXPECT_TRUE(timers_.WaitIdle(5000));

  // After shutdown nothing is ever due, however far the time moves.
  std::atomic<bool> fired{false};
  auto s = timers_.After(50, [&] { fired = true; });
  auto keep = timers_.After(1'000'000, [] {});
  timers_.Shutdown();
  fake_.AdvanceMs(2'000'000);
  EXPECT_TRUE(timers_.WaitIdle(5000));
  EXPECT_FALSE(fired.load());
}

TEST(TimerHandleTest, EmptyHandleAndHandleOutlivingTheService) {
  Timer empty;
  EXPECT_FALSE(empty);
  EXPECT_FALSE(empty.Reset(1));
  EXPECT_FALSE(empty.Stop());
  EXPECT_FALSE(empty.Armed());

  TaskRunner runner;
  Timer kept;
  {
    TimerService timers(runner);
    kept = timers.After(60'000, [] {});
    EXPECT_TRUE(kept.Armed());
  }
  EXPECT_FALSE(kept.Armed());
  EXPECT_FALSE(kept.Reset(1));
  EXPECT_FALSE(kept.Stop());
}

TEST(TimerRealClockTest, FiresOnTheSystemClock) {
  TaskRunner runner;
  TimerService timers(runner);
  std::atomic<bool> fired{false};
  auto start = std::chrono::steady_clock::now();
  auto t = timers.After(3, [&] { fired = true; });
  ASSERT_TRUE(Eventually([&] { return fired.load(); }));
  EXPECT_GE(testutil::ElapsedMs(start), 3);
}

TEST(TimerRealClockTest, ProcessWideServiceFires) {
  std::atomic<bool> fired{false};
  auto t = Timers().After(0, [&] { fired = true; });
  EXPECT_TRUE(Eventually([&] { return fired.load(); }));
}

}  // namespace
}  // namespace runtime

namespace runtime {
namespace {

// What main does before leaving: stop the process-wide timer thread and join the tasks.
class ProcessWideShutdown : public ::testing::Environment {
 public:
  void TearDown() override {
    Timers().Shutdown();
    EXPECT_EQ(Tasks().Shutdown(5000), 0);
  }
};

const auto* const kShutdown = ::testing::AddGlobalTestEnvironment(new ProcessWideShutdown);

}  // namespace
}  // namespace runtime
