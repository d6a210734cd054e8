#pragma once
// Background tasks, each on a thread of its own. The runner counts live tasks and owns every
// thread it started; none is ever detached.
//
// Shutdown order for an owner (e.g. the client): cancel the Context its tasks watch, then call
// Shutdown(bound). Tasks still running after the bound keep running on their own thread; they
// must not use anything the owner frees, which is why the Context comes first.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime {

class TaskRunner {
 public:
  TaskRunner() = default;
  // Shuts down without a bound: joins every task, however long it runs.
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Starts fn on a fresh thread. Returns false (fn not run) once shutdown has begun, or when
  // the system cannot make another thread.
  bool Start(std::function<void()> fn);
  // Tasks started and not yet finished.
  int Live() const;
  // Blocks until no task is live (tasks started by tasks included), or until bound_ms of real
  // time has passed (bound_ms < 0: no limit). Returns true when idle. Lets a test wait for the
  // background work it set off before asserting what it did, or did not, do. Must not be called
  // from one of this runner's own tasks.
  bool WaitIdle(int64_t bound_ms);
  // Stops accepting new tasks, waits up to bound_ms of real time (the shutdown bound is about
  // real threads, so a fake clock does not stretch it; bound_ms < 0 waits without limit) for
  // live tasks to end, and joins every finished one. Returns how many are still running.
  // Must not be called from one of this runner's own tasks.
  int Shutdown(int64_t bound_ms);
  bool Accepting() const;

 private:
  void Finished(uint64_t id);
  // Takes the threads of finished tasks out of the table (under mu_) for joining.
  std::vector<std::thread> TakeFinishedLocked();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool accepting_ = true;
  uint64_t next_id_ = 0;
  int live_ = 0;
  std::map<uint64_t, std::thread> threads_;
  std::vector<uint64_t> finished_;
};

// The process-wide runner. It is never destroyed: main shuts it down with a bound before
// leaving, and a task still running then ends with the process.
TaskRunner& Tasks();

}  // namespace runtime
