#pragma once
// One-shot timers on the runtime clock. One timer thread keeps the schedule; when a timer is
// due its callback is started on the task runner, never on the timer thread itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace runtime {

class TaskRunner;
class TimerService;

namespace detail {
struct TimerCore;
struct TimerState;
}  // namespace detail

// Handle of one timer; copies refer to the same timer. Dropping every handle does not stop an
// armed timer. A default-made handle refers to no timer and all its calls return false.
class Timer {
 public:
  Timer() = default;
  // Arms the timer to fire once, ms from now, replacing any earlier arming (also after it has
  // fired or been stopped). Returns true when the timer was armed before the call.
  bool Reset(int64_t ms);
  // Disarms the timer. Returns true when this call kept it from firing.
  bool Stop();
  // True while armed (scheduled and not yet started).
  bool Armed() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class TimerService;
  explicit Timer(std::shared_ptr<detail::TimerState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::TimerState> state_;
};

class TimerService {
 public:
  // Callbacks run on runner, which must outlive this service.
  explicit TimerService(TaskRunner& runner);
  // Stops the timer thread; armed timers never fire.
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // A timer that calls fn once, ms from now (ms <= 0: as soon as possible).
  Timer After(int64_t ms, std::function<void()> fn);
  // Stops and joins the timer thread; afterwards no timer fires and Reset arms nothing.
  void Shutdown();
  // Blocks until nothing is left to run at the clock's current time: every timer due by now has
  // fired and the runner has no live task (callbacks that arm timers due at once included).
  // A test moves a fake clock, calls this, and then sees everything that time made happen.
  // Returns false when bound_ms of real time passed first (bound_ms < 0: no limit). Must not be
  // called from a task of the runner.
  bool WaitIdle(int64_t bound_ms);

 private:
  void Loop();

  std::shared_ptr<detail::TimerCore> core_;
  std::thread thread_;
};

// The process-wide timer service (on Tasks()); never destroyed, shut down by main.
TimerService& Timers();

}  // namespace runtime
