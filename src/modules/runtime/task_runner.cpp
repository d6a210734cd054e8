#include "modules/runtime/task_runner.h"

#include <chrono>
#include <system_error>

namespace runtime {

namespace {
// Bounds beyond a year are taken as no bound (and keep the deadline arithmetic in range).
constexpr int64_t kNoBoundMs = 366LL * 24 * 3600 * 1000;
}  // namespace

TaskRunner::~TaskRunner() { Shutdown(-1); }

bool TaskRunner::Start(std::function<void()> fn) {
  std::vector<std::thread> done;
  bool started = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!accepting_) return false;
    done = TakeFinishedLocked();
    uint64_t id = next_id_++;
    auto slot = threads_.emplace(id, std::thread()).first;
    try {
      // Started under the lock, so the task cannot report itself finished before it is in
      // the table.
      slot->second = std::thread([this, id, f = std::move(fn)]() mutable {
        f();
        f = nullptr;  // release captures before the runner counts us out
        Finished(id);
      });
      ++live_;
      started = true;
    } catch (const std::system_error&) {
      // No thread could be made: the task is not run, as after shutdown.
      threads_.erase(slot);
    }
  }
  for (auto& t : done) t.join();
  return started;
}

void TaskRunner::Finished(uint64_t id) {
  std::lock_guard<std::mutex> g(mu_);
  finished_.push_back(id);
  --live_;
  cv_.notify_all();
}

std::vector<std::thread> TaskRunner::TakeFinishedLocked() {
  std::vector<std::thread> out;
  out.reserve(finished_.size());
  for (uint64_t id : finished_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out.push_back(std::move(it->second));
    threads_.erase(it);
  }
  finished_.clear();
  return out;
}

bool TaskRunner::WaitIdle(int64_t bound_ms) {
  std::unique_lock<std::mutex> lk(mu_);
  auto idle = [&] { return live_ == 0; };
  if (bound_ms < 0 || bound_ms > kNoBoundMs) {
    cv_.wait(lk, idle);
    return true;
  }
  return cv_.wait_for(lk, std::chrono::milliseconds(bound_ms), idle);
}

int TaskRunner::Live() const {
  std::lock_guard<std::mutex> g(mu_);
  return live_;
}

bool TaskRunner::Accepting() const {
  std::lock_guard<std::mutex> g(mu_);
  return accepting_;
}

int TaskRunner::Shutdown(int64_t bound_ms) {
  std::vector<std::thread> done;
  int left;
  {
    std::unique_lock<std::mutex> lk(mu_);
    accepting_ = false;
    if (bound_ms < 0 || bound_ms > kNoBoundMs) {
      cv_.wait(lk, [&] { return live_ == 0; });
    } else {
      cv_.wait_for(lk, std::chrono::milliseconds(bound_ms), [&] { return live_ == 0; });
    }
    done = TakeFinishedLocked();
    left = live_;
  }
  for (auto& t : done) t.join();
  return left;
}

TaskRunner& Tasks() {
  static TaskRunner* r = new TaskRunner();
  return *r;
}

}  // namespace runtime
