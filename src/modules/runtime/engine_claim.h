#pragma once
// An engine that runs one job at a time keeps its busy flag, its stop request and the lock
// that orders the two in a state its jobs share. The job holds a claim on that state; the
// claim's last copy to go (the job's end, or the pool dropping the job unstarted at shutdown)
// clears the stop request and the flag under the lock, then wakes the engine's waiters if it
// has any.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace runtime {

template <class Shared>
class EngineClaim {
 public:
  // Null when the engine is already working. `idle`, when given, is notified once freed.
  static std::shared_ptr<EngineClaim> Take(std::shared_ptr<Shared> st,
                                           std::condition_variable* idle = nullptr) {
    bool was = false;
    if (!st->isWorking.compare_exchange_strong(was, true)) return nullptr;
    return std::shared_ptr<EngineClaim>(new EngineClaim(std::move(st), idle));
  }

  EngineClaim(const EngineClaim&) = delete;
  EngineClaim& operator=(const EngineClaim&) = delete;
  ~EngineClaim() {
    std::lock_guard<std::mutex> lock(st_->stopMu);
    st_->forceStop.store(false);
    st_->isWorking.store(false);
    if (idle_ != nullptr) idle_->notify_all();
  }

  const std::shared_ptr<Shared>& shared() const { return st_; }

 private:
  EngineClaim(std::shared_ptr<Shared> st, std::condition_variable* idle)
      : st_(std::move(st)), idle_(idle) {}

  std::shared_ptr<Shared> st_;
  std::condition_variable* idle_;
};

}  // namespace runtime
