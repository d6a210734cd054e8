#pragma once
// The cancellation signal handed to background work. Copies share one signal: cancelling any
// copy cancels them all, and every sleep or wait tied to it wakes up.
#include <cstdint>
#include <stop_token>

namespace runtime {

class Context {
 public:
  Context() = default;

  // Raises the signal; later calls do nothing.
  void Cancel() { src_.request_stop(); }
  // True once cancelled.
  bool Done() const { return src_.stop_requested(); }
  std::stop_token Token() const { return src_.get_token(); }

  // Sleeps ms milliseconds of clock time. Returns true when the time passed, false when the
  // context was cancelled first (at once when it already is).
  bool SleepFor(int64_t ms) const;
  // Sleeps until the clock's monotonic time reaches deadline_ns; same result as SleepFor.
  bool SleepUntilNs(int64_t deadline_ns) const;
  // Blocks until the context is cancelled.
  void Wait() const;

 private:
  std::stop_source src_;
};

}  // namespace runtime
