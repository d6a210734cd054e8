#include "modules/runtime/timer_service.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

#include "modules/runtime/clock.h"
#include "modules/runtime/task_runner.h"

namespace runtime {

namespace detail {

using Key = std::pair<int64_t, uint64_t>;  // deadline, arming order

struct TimerCore {
  std::mutex mu;
  TaskRunner* runner = nullptr;
  bool closed = false;
  uint64_t seq = 0;
  std::map<Key, std::shared_ptr<TimerState>> schedule;
  // Raised to make the timer thread look at the schedule again; replaced after each wake-up.
  std::stop_source wake;
  // Timers taken off the schedule and not yet handed to the runner; idle_cv is notified when
  // a batch has been handed over.
  int handing = 0;
  std::condition_variable idle_cv;

  // True when no timer is due at the clock's current time and none is on its way.
  bool QuietLocked() const {
    if (closed) return true;
    if (handing > 0) return false;
    return schedule.empty() || schedule.begin()->first.first > clock().MonotonicNs();
  }
};

struct TimerState {
  std::shared_ptr<TimerCore> core;
  std::function<void()> fn;
  // Guarded by core->mu.
  bool armed = false;
  Key key{};
};

namespace {

bool DisarmLocked(TimerCore& core, TimerState& s) {
  if (!s.armed) return false;
  core.schedule.erase(s.key);
  s.armed = false;
  core.idle_cv.notify_all();  // a due timer taken back may leave the service idle
  return true;
}

bool Arm(const std::shared_ptr<TimerState>& s, int64_t ms) {
  TimerCore& core = *s->core;
  int64_t deadline = DeadlineAfterMs(clock(), ms < 0 ? 0 : ms);
  std::lock_guard<std::mutex> g(core.mu);
  bool was = DisarmLocked(core, *s);
  if (core.closed) return was;
  s->key = Key(deadline, core.seq++);
  s->armed = true;
  core.schedule.emplace(s->key, s);
  core.wake.request_stop();
  return was;
}

}  // namespace
}  // namespace detail

bool Timer::Reset(int64_t ms) {
  if (!state_) return false;
  return detail::Arm(state_, ms);
}

bool Timer::Stop() {
  if (!state_) return false;
  std::lock_guard<std::mutex> g(state_->core->mu);
  return detail::DisarmLocked(*state_->core, *state_);
}

bool Timer::Armed() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> g(state_->core->mu);
  return state_->armed;
}

TimerService::TimerService(TaskRunner& runner) : core_(std::make_shared<detail::TimerCore>()) {
  core_->runner = &runner;
  thread_ = std::thread([this] { Loop(); });
}

TimerService::~TimerService() { Shutdown(); }

Timer TimerService::After(int64_t ms, std::function<void()> fn) {
  auto s = std::make_shared<detail::TimerState>();
  s->core = core_;
  s->fn = std::move(fn);
  detail::Arm(s, ms);
  return Timer(std::move(s));
}

void TimerService::Shutdown() {
  {
    std::lock_guard<std::mutex> g(core_->mu);
    core_->closed = true;
    for (auto& [key, s] : core_->schedule) s->armed = false;
    core_->schedule.clear();  // also breaks the state -> core -> state cycle
    core_->wake.request_stop();
    core_->idle_cv.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

bool TimerService::WaitIdle(int64_t bound_ms) {
  const bool bounded = bound_ms >= 0;
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(bounded ? bound_ms : 0);
  auto left_ms = [&]() -> int64_t {
    if (!bounded) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    return left.count() > 0 ? left.count() : 0;
  };
  detail::TimerCore& core = *core_;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(core.mu);
      auto quiet = [&] { return core.QuietLocked(); };
      if (!bounded) {
        core.idle_cv.wait(lk, quiet);
      } else if (!core.idle_cv.wait_until(lk, end, quiet)) {
        return false;
      }
    }
    if (!core.runner->WaitIdle(left_ms())) return false;
    // A callback may have armed a timer that is already due; only both quiet at once is idle.
    std::lock_guard<std::mutex> g(core.mu);
    if (core.QuietLocked() && core.runner->Live() == 0) return true;
  }
}

void TimerService::Loop() {
  // With nothing scheduled the thread waits on a clock no test replaces, so a fake clock is
  // only touched while one of its timers is armed.
  const SystemClock idle;
  std::vector<std::shared_ptr<detail::TimerState>> due;
  std::unique_lock<std::mutex> lk(core_->mu);
  while (!core_->closed) {
    const Clock& c = clock();
    int64_t now = c.MonotonicNs();
    auto& sched = core_->schedule;
    while (!sched.empty() && sched.begin()->first.first <= now) {
      auto s = std::move(sched.begin()->second);
      sched.erase(sched.begin());
      s->armed = false;
      due.push_back(std::move(s));
    }
    core_->handing += static_cast<int>(due.size());
    bool idle_wait = sched.empty();
    int64_t next = idle_wait ? std::numeric_limits<int64_t>::max() : sched.begin()->first.first;
    std::stop_token tok = core_->wake.get_token();
    TaskRunner* runner = core_->runner;
    lk.unlock();
    for (auto& s : due) {
      // A runner that is shutting down refuses the callback; the timer simply does not fire.
      runner->Start([s] { s->fn(); });
    }
    if (!due.empty()) {
      std::lock_guard<std::mutex> g(core_->mu);
      core_->handing -= static_cast<int>(due.size());
      core_->idle_cv.notify_all();
    }
    due.clear();
    if (!tok.stop_requested()) {
      if (idle_wait) {
        idle.SleepUntilNs(next, tok);
      } else {
        c.SleepUntilNs(next, tok);
      }
    }
    lk.lock();
    if (core_->wake.stop_requested()) core_->wake = std::stop_source();
  }
}

TimerService& Timers() {
  static TimerService* t = new TimerService(Tasks());
  return *t;
}

}  // namespace runtime
