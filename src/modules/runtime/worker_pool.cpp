#include "modules/runtime/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace runtime {

WorkerPool::WorkerPool(int size) : size_(std::max(size, 1)) {
  // Workers index workers_ as soon as they start: fill it under the lock.
  std::lock_guard<std::mutex> lock(mu_);
  workers_.reserve(static_cast<size_t>(size_));
  for (size_t i = 0; i < static_cast<size_t>(size_); ++i) {
    workers_.push_back(Worker{});
    workers_.back().thread = std::thread([this, i] { Run(i); });
  }
}

WorkerPool::~WorkerPool() { Shutdown(-1); }

int WorkerPool::DefaultSize() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 1 ? static_cast<int>(n) - 1 : 1;
}

bool WorkerPool::Submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void WorkerPool::Run(size_t index) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    job();
    job = nullptr;  // captured state goes before the pool counts the job as done
    lock.lock();
    --running_;
  }
  workers_[index].exited = true;
  exit_cv_.notify_all();
}

int WorkerPool::Pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(queue_.size()) + running_;
}

namespace {

struct ForState {
  int64_t n = 0;
  Context ctx;
  const std::function<void(int64_t)>* fn = nullptr;
  std::atomic<int64_t> next{0};
  std::atomic<int64_t> ran{0};
  std::mutex mu;
  std::condition_variable cv;
  int64_t finished = 0;

  // Takes indices until none is left. After the last index has finished the caller may
  // return, so fn is only touched for an index this thread claimed.
  void Drain() {
    for (;;) {
      const int64_t i = next.fetch_add(1);
      if (i >= n) return;
      if (!ctx.Done()) {
        (*fn)(i);
        ran.fetch_add(1);
      }
      std::lock_guard<std::mutex> lock(mu);
      if (++finished == n) cv.notify_all();
    }
  }
};

}  // namespace

int64_t WorkerPool::ParallelFor(int64_t n, const Context& ctx,
                                const std::function<void(int64_t)>& fn) {
  if (n <= 0) return 0;
  auto st = std::make_shared<ForState>();
  st->n = n;
  st->ctx = ctx;
  st->fn = &fn;
  const int64_t helpers = std::min<int64_t>(size_, n - 1);
  for (int64_t h = 0; h < helpers; ++h) {
    if (!Submit([st] { st->Drain(); })) break;
  }
  st->Drain();
  std::unique_lock<std::mutex> lock(st->mu);
  st->cv.wait(lock, [&] { return st->finished == st->n; });
  return st->ran.load();
}

int WorkerPool::Shutdown(int64_t bound_ms) {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> done;
  int still = 0;
  {
    std::unique_lock<std::mutex> lock(mu_);
    stopping_ = true;
    dropped.swap(queue_);
    cv_.notify_all();
    auto all_out = [this] {
      return std::all_of(workers_.begin(), workers_.end(),
                         [](const Worker& w) { return w.exited || !w.thread.joinable(); });
    };
    if (bound_ms < 0) {
      exit_cv_.wait(lock, all_out);
    } else {
      exit_cv_.wait_for(lock, std::chrono::milliseconds(bound_ms), all_out);
    }
    for (Worker& w : workers_) {
      if (!w.thread.joinable()) continue;
      if (w.exited) {
        done.push_back(std::move(w.thread));
      } else {
        ++still;
      }
    }
  }
  for (std::thread& t : done) t.join();
  dropped.clear();  // outside the lock: a dropped job's captures may run code on release
  return still;
}

WorkerPool& Workers() {
  static WorkerPool* pool = new WorkerPool(WorkerPool::DefaultSize());
  return *pool;
}

}  // namespace runtime
