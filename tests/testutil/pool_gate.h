#pragma once
// Holds every worker of a pool, so that a job queued meanwhile starts only when the test lets
// it.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "modules/runtime/worker_pool.h"

namespace testutil {

// Holds every worker of the pool (the process's by default) until opened or destroyed.
class PoolGate {
 public:
  explicit PoolGate(runtime::WorkerPool& pool = runtime::Workers())
      : st_(std::make_shared<State>()) {
    for (int i = 0; i < pool.Size(); ++i) {
      pool.Submit([st = st_] {
        std::unique_lock lk(st->mu);
        st->cv.wait(lk, [&] { return st->open; });
      });
    }
  }
  ~PoolGate() { Open(); }
  void Open() {
    std::lock_guard lk(st_->mu);
    st_->open = true;
    st_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
  };
  std::shared_ptr<State> st_;
};

}  // namespace testutil
