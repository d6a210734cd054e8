#pragma once
// Holds the workers of the process's pool, so that a job queued meanwhile starts only when the
// test lets it.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "modules/runtime/worker_pool.h"

namespace clienttest {

// Holds every worker of the process's pool until opened, so that a job queued meanwhile
// starts only then.
class PoolGate {
 public:
  PoolGate() : st_(std::make_shared<State>()) {
    for (int i = 0; i < runtime::Workers().Size(); ++i) {
      runtime::Workers().Submit([st = st_] {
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

}  // namespace clienttest
