/*
 * Tests TaskRunner: Start runs each task on a thread of its own and returns false once shutdown
 * has begun, and Live counts tasks still running. Shutdown stops new tasks, waits up to its bound
 * in milliseconds and returns how many are still running; a later Shutdown joins them. WaitIdle
 * waits until tasks, including tasks started by tasks, have ended, without refusing new ones. The
 * destructor joins running tasks, and Tasks() is the process-wide runner.
 */
#include "modules/runtime/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "modules/runtime/context.h"
#include "testutil/wait.h"

namespace runtime {
namespace {

using testutil::ElapsedMs;
using testutil::Eventually;

TEST(TaskRunnerTest, RunsEachTaskOnItsOwnThreadAndCountsLiveTasks) {
  TaskRunner runner;
  Context release;
  std::mutex mu;
  std::set<std::thread::id> ids;
  std::atomic<int> started{0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(runner.Start([&] {
      {
        std::lock_guard<std::mutex> g(mu);
        ids.insert(std::this_thread::get_id());
      }
      ++started;
      // The Context serves as a one-shot gate: each task blocks until Cancel, so all four are live
      // at once.
      release.Wait();
    }));
  }
  ASSERT_TRUE(Eventually([&] { return started.load() == 4; }));
  EXPECT_EQ(runner.Live(), 4);
  release.Cancel();
  // 0 means no task was still running when the bound ran out.
  EXPECT_EQ(runner.Shutdown(5000), 0);
  EXPECT_EQ(runner.Live(), 0);
  EXPECT_EQ(ids.size(), 4u);
  // Four distinct threads, none of them the caller's.
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(TaskRunnerTest, ShutdownRefusesNewTasks) {
  TaskRunner runner;
  EXPECT_TRUE(runner.Accepting());
  // With nothing running, Shutdown returns 0 at once, and calling it a second time is allowed.
  EXPECT_EQ(runner.Shutdown(100), 0);
  EXPECT_FALSE(runner.Accepting());
  std::atomic<bool> ran{false};
  // A refused task is never run.
  EXPECT_FALSE(runner.Start([&] { ran = true; }));
  EXPECT_EQ(runner.Shutdown(100), 0);
  EXPECT_FALSE(ran.load());
}

TEST(TaskRunnerTest, ShutdownWaitsForTasksEndingWithinTheBound) {
  TaskRunner runner;
  std::atomic<bool> finished{false};
  runner.Start([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished = true;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.Shutdown(10'000), 0);
  EXPECT_TRUE(finished.load());
  EXPECT_LT(ElapsedMs(start), 5000);  // returned when the task ended, not at the bound
}

TEST(TaskRunnerTest, StuckTaskIsReportedAfterTheBoundAndJoinedLater) {
  TaskRunner runner;
  Context ctx;
  std::atomic<bool> quick_done{false};
  runner.Start([&] { quick_done = true; });
  runner.Start([&] { ctx.Wait(); });
  ASSERT_TRUE(Eventually([&] { return quick_done.load(); }));
  auto start = std::chrono::steady_clock::now();
  // The quick task has ended and only the stuck one remains, so Shutdown returns 1 after about the
  // 20 ms bound.
  EXPECT_EQ(runner.Shutdown(20), 1);
  int64_t waited = ElapsedMs(start);
  EXPECT_GE(waited, 19);
  EXPECT_LT(waited, 2000);
  // The reported task is still counted live until it ends.
  EXPECT_EQ(runner.Live(), 1);
  // The owner's order: cancel first, then shut down.
  ctx.Cancel();
  // After the cancel, this second Shutdown joins the task left over from the first.
  EXPECT_EQ(runner.Shutdown(5000), 0);
  EXPECT_EQ(runner.Live(), 0);
}

TEST(TaskRunnerTest, ManyShortTasksAndTasksStartingTasks) {
  TaskRunner runner;
  std::atomic<int> count{0};
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(runner.Start([&] {
      ++count;
      // A task may start another while the runner accepts, giving 100 + 100 = 200 runs.
      runner.Start([&] { ++count; });
    }));
  }
  ASSERT_TRUE(Eventually([&] { return count.load() == 200; }));
  EXPECT_EQ(runner.Shutdown(5000), 0);
  EXPECT_EQ(count.load(), 200);
}

TEST(TaskRunnerTest, WaitIdleReturnsOnceTasksAndTheTasksTheyStartHaveEnded) {
  TaskRunner runner;
  // With no tasks started, a zero bound already reports idle.
  EXPECT_TRUE(runner.WaitIdle(0));  // nothing started: idle at once
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(runner.Start([&] {
      // The child starts late, so a wait that only counted the first generation returns early.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      runner.Start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++done;
      });
      ++done;
    }));
  }
  // 20 parents plus 20 late-started children make 40.
  ASSERT_TRUE(runner.WaitIdle(10'000));
  EXPECT_EQ(done.load(), 40);
  EXPECT_EQ(runner.Live(), 0);
  // Idle is not shut down: the runner still takes tasks.
  EXPECT_TRUE(runner.Accepting());
  ASSERT_TRUE(runner.Start([&] { ++done; }));
  // A bound of -1 also returns true once the task has ended.
  ASSERT_TRUE(runner.WaitIdle(-1));
  EXPECT_EQ(done.load(), 41);
}

TEST(TaskRunnerTest, WaitIdleGivesUpAfterTheBound) {
  TaskRunner runner;
  Context ctx;
  runner.Start([&] { ctx.Wait(); });
  auto start = std::chrono::steady_clock::now();
  // Returns false after about 20 ms with the task still live.
  EXPECT_FALSE(runner.WaitIdle(20));
  EXPECT_GE(ElapsedMs(start), 19);
  EXPECT_EQ(runner.Live(), 1);
  ctx.Cancel();
  EXPECT_TRUE(runner.WaitIdle(5000));
}

TEST(TaskRunnerTest, CapturesAreReleasedWhenTheTaskEnds) {
  TaskRunner runner;
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> weak = token;
  // The captured shared_ptr is the only owner, so weak expires only if the runner destroys the
  // task once it has run.
  runner.Start([t = std::move(token)] { (void)*t; });
  EXPECT_EQ(runner.Shutdown(5000), 0);
  EXPECT_TRUE(weak.expired());
}

TEST(TaskRunnerTest, DestructorJoinsRunningTasks) {
  std::atomic<bool> finished{false};
  {
    TaskRunner runner;
    runner.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      finished = true;
    });
  }
  // Leaving the scope waited for the 10 ms task to finish.
  EXPECT_TRUE(finished.load());
}

TEST(TaskRunnerTest, ProcessWideRunnerRunsTasks) {
  std::atomic<bool> ran{false};
  ASSERT_TRUE(Tasks().Start([&] { ran = true; }));
  EXPECT_TRUE(Eventually([&] { return ran.load(); }));
  // Tasks() returns the same runner on every call.
  EXPECT_EQ(&Tasks(), &Tasks());
}

}  // namespace
}  // namespace runtime
