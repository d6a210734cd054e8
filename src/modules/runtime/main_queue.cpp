#include "modules/runtime/main_queue.h"

#include <utility>

namespace runtime {

void MainQueue::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(mu_);
  q_.push_back(std::move(fn));
}

size_t MainQueue::Drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> g(mu_);
    batch.swap(q_);
  }
  size_t n = 0;
  for (auto& fn : batch) {
    if (fn) fn();
    ++n;
  }
  return n;
}

size_t MainQueue::Pending() const {
  std::lock_guard<std::mutex> g(mu_);
  return q_.size();
}

MainQueue& Main() {
  static MainQueue* q = new MainQueue();
  return *q;
}

}  // namespace runtime
