#include "modules/runtime/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "testutil/wait.h"

namespace runtime {
namespace {

using testutil::Eventually;

// Occupies one worker until release is set; returns once that job runs.
void HoldOneWorker(WorkerPool& pool, std::promise<void>& release) {
  std::shared_future<void> gate = release.get_future().share();
  auto started = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(pool.Submit([started, gate] {
    started->store(true);
    gate.wait();
  }));
  ASSERT_TRUE(Eventually([&] { return started->load(); }));
}

TEST(WorkerPoolTest, DefaultSizeLeavesOneProcessorAndIsAtLeastOne) {
  const unsigned hw = std::thread::hardware_concurrency();
  EXPECT_EQ(WorkerPool::DefaultSize(), hw > 1 ? static_cast<int>(hw) - 1 : 1);
  EXPECT_EQ(WorkerPool(0).Size(), 1);
  EXPECT_EQ(WorkerPool(-3).Size(), 1);
}

TEST(WorkerPoolTest, ManyJobsShareTheFixedWorkersAndNeverExceedTheirNumber) {
  WorkerPool pool(3);
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::atomic<int> now{0}, peak{0}, done{0};
  constexpr int kJobs = 200;
  for (int j = 0; j < kJobs; ++j) {
    ASSERT_TRUE(pool.Submit([&] {
      const int n = now.fetch_add(1) + 1;
      int p = peak.load();
      while (n > p && !peak.compare_exchange_weak(p, n)) {
      }
      {
        std::lock_guard<std::mutex> lock(mu);
        threads.insert(std::this_thread::get_id());
      }
      now.fetch_sub(1);
      done.fetch_add(1);
    }));
  }
  ASSERT_TRUE(Eventually([&] { return done.load() == kJobs; }));
  EXPECT_LE(threads.size(), 3u);
  EXPECT_LE(peak.load(), 3);
  EXPECT_TRUE(Eventually([&] { return pool.Pending() == 0; }));
  EXPECT_EQ(pool.Shutdown(5000), 0);
}

TEST(WorkerPoolTest, ParallelForRunsEveryIndexOnceForAnyPoolSize) {
  for (int size : {1, 2, 8}) {
    for (int64_t n : {0, 1, 7, 1000}) {
      WorkerPool pool(size);
      std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
      const int64_t ran = pool.ParallelFor(
          n, Context{}, [&](int64_t i) { hits[static_cast<size_t>(i)].fetch_add(1); });
      EXPECT_EQ(ran, n) << size << " workers, n " << n;
      for (int64_t i = 0; i < n; ++i) {
        ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << "index " << i;
      }
    }
  }
}

// A job on the only worker runs a parallel-for on the same pool: the caller's share of the
// work keeps it from waiting on itself.
TEST(WorkerPoolTest, ParallelForFromInsideTheOnlyWorkerCompletes) {
  WorkerPool pool(1);
  std::promise<int64_t> result;
  ASSERT_TRUE(pool.Submit([&] {
    std::atomic<int64_t> sum{0};
    pool.ParallelFor(100, Context{}, [&](int64_t i) { sum.fetch_add(i); });
    result.set_value(sum.load());
  }));
  auto f = result.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), 4950);
}

TEST(WorkerPoolTest, CancelledParallelForSkipsIndicesNotYetStarted) {
  WorkerPool pool(4);
  {
    Context ctx;
    ctx.Cancel();
    std::atomic<int> calls{0};
    EXPECT_EQ(pool.ParallelFor(50, ctx, [&](int64_t) { calls.fetch_add(1); }), 0);
    EXPECT_EQ(calls.load(), 0);
  }
  {
    // Cancelled from inside: the indices already running finish, the rest are skipped.
    Context ctx;
    std::atomic<int> calls{0};
    const int64_t ran = pool.ParallelFor(100000, ctx, [&](int64_t i) {
      calls.fetch_add(1);
      if (i == 10) ctx.Cancel();
    });
    EXPECT_EQ(ran, calls.load());
    EXPECT_GE(ran, 11);
    EXPECT_LT(ran, 100000);
  }
}

TEST(WorkerPoolTest, ShutdownDropsQueuedJobsAndRefusesNewOnes) {
  WorkerPool pool(1);
  std::promise<void> release;
  ASSERT_NO_FATAL_FAILURE(HoldOneWorker(pool, release));
  auto token = std::make_shared<int>(1);
  std::atomic<bool> queued_ran{false};
  ASSERT_TRUE(pool.Submit([token, &queued_ran] { queued_ran = true; }));
  EXPECT_EQ(pool.Pending(), 2);

  std::thread stopper([&] { EXPECT_EQ(pool.Shutdown(-1), 0); });
  ASSERT_TRUE(Eventually([&] { return !pool.Submit([] {}); }));
  release.set_value();
  stopper.join();
  EXPECT_FALSE(queued_ran.load());
  EXPECT_EQ(token.use_count(), 1) << "the dropped job's captures were released";

  // After shutdown the caller alone still completes a parallel-for.
  std::atomic<int> calls{0};
  EXPECT_EQ(pool.ParallelFor(20, Context{}, [&](int64_t) { calls.fetch_add(1); }), 20);
  EXPECT_EQ(calls.load(), 20);
}

TEST(WorkerPoolTest, StuckJobIsReportedAfterTheBoundAndJoinedLater) {
  WorkerPool pool(2);
  std::promise<void> release;
  ASSERT_NO_FATAL_FAILURE(HoldOneWorker(pool, release));
  EXPECT_EQ(pool.Shutdown(20), 1);
  release.set_value();
  EXPECT_EQ(pool.Shutdown(5000), 0);
}

TEST(WorkerPoolTest, ProcessWidePoolRunsJobs) {
  std::atomic<int> calls{0};
  EXPECT_EQ(Workers().ParallelFor(64, Context{}, [&](int64_t) { calls.fetch_add(1); }), 64);
  EXPECT_EQ(calls.load(), 64);
  EXPECT_EQ(Workers().Size(), WorkerPool::DefaultSize());
}

}  // namespace
}  // namespace runtime
