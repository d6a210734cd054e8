#pragma once
// A fixed set of worker threads fed from one queue: the tunings and parallel rebuilds queue
// their jobs here instead of starting a thread per job.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "modules/runtime/context.h"

namespace runtime {

class WorkerPool {
 public:
  // Starts `size` workers (at least one).
  explicit WorkerPool(int size);
  // Shuts down without a bound.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Logical processors minus one, at least one.
  static int DefaultSize();

  int Size() const { return size_; }

  // Queues job for the next free worker. Returns false (job dropped) once shutdown has begun.
  bool Submit(std::function<void()> job);

  // Runs fn(i) for every i in [0, n) on the calling thread and the free workers, and returns
  // once each index has run or been skipped. Once ctx is cancelled, indices not yet started
  // are skipped. The calling thread takes indices too, so a worker may call this without
  // waiting on its own pool, and it completes after shutdown as well. Returns the number of
  // indices that ran.
  int64_t ParallelFor(int64_t n, const Context& ctx, const std::function<void(int64_t)>& fn);

  // Jobs queued or running.
  int Pending() const;

  // Stops accepting jobs, drops the queued ones, and waits up to bound_ms of real time
  // (bound_ms < 0: without limit) for running jobs to end. Joins every worker that has
  // stopped; returns how many still run a job. Must not be called from a worker.
  int Shutdown(int64_t bound_ms);

 private:
  struct Worker {
    std::thread thread;
    bool exited = false;
  };
  void Run(size_t index);

  const int size_;
  mutable std::mutex mu_;
  std::condition_variable cv_;       // workers: a job or the stop arrived
  std::condition_variable exit_cv_;  // Shutdown: a worker left
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  int running_ = 0;
  std::vector<Worker> workers_;
};

// The process-wide pool, sized by DefaultSize(). It is never destroyed: main shuts it down
// with a bound before leaving.
WorkerPool& Workers();

}  // namespace runtime
