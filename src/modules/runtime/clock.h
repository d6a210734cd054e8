#pragma once
// One injectable source of time for the whole program: wall time, a monotonic counter and
// sleeps. Tests install a FakeClock so that time only moves when they say so.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace runtime {

class Clock {
 public:
  virtual ~Clock();
  // Current Unix time in milliseconds (sub-millisecond part dropped).
  virtual int64_t NowMs() const = 0;
  // A counter that never goes back; only differences mean anything.
  virtual int64_t MonotonicNs() const = 0;
  // Sleeps ms milliseconds of this clock's time (ms <= 0 returns at once).
  virtual void SleepMs(int64_t ms) const = 0;
  // Sleeps until MonotonicNs() >= deadline_ns or stop is requested, whichever comes first.
  // Returns true when the deadline was reached, false when stopped first.
  virtual bool SleepUntilNs(int64_t deadline_ns, std::stop_token stop) const = 0;
};

// The clock in use (the system clock unless a test installed another).
Clock& clock();
// Installs c as the clock in use; nullptr restores the system clock. The caller keeps c alive
// until it is replaced.
void SetClock(Clock* c);

// MonotonicNs() + ms, saturating instead of overflowing.
int64_t DeadlineAfterMs(const Clock& c, int64_t ms);

class SystemClock final : public Clock {
 public:
  int64_t NowMs() const override;
  int64_t MonotonicNs() const override;
  void SleepMs(int64_t ms) const override;
  bool SleepUntilNs(int64_t deadline_ns, std::stop_token stop) const override;
};

// Time that moves only through SetMs/AdvanceMs. Sleepers wait until AdvanceMs has moved the
// monotonic time past their deadline (or their stop token fires). SetMs moves the wall time
// only, so jumping the date never wakes sleepers or fires timers.
// Uninstall a fake clock (SetClock) before destroying it, and destroy it only once no armed
// timer of a running TimerService refers to it; as a safety net the destructor wakes any
// thread still sleeping on it (its sleep returns false) and waits for it to leave.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ms = 0);
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  int64_t NowMs() const override;
  int64_t MonotonicNs() const override;
  void SleepMs(int64_t ms) const override;
  bool SleepUntilNs(int64_t deadline_ns, std::stop_token stop) const override;

  void SetMs(int64_t ms);
  // Moves wall and monotonic time forward by ms (ms < 0 is ignored) and wakes due sleepers.
  void AdvanceMs(int64_t ms);
  // With auto-advance on, a sleep moves the clock to its own deadline instead of waiting, so
  // single-threaded code that sleeps runs straight through.
  void SetAutoAdvance(bool on);
  // Number of threads currently blocked in a sleep on this clock.
  int Sleepers() const;
  // Blocks (for real) until at least n threads sleep on this clock; lets a test advance time
  // only once the thread under test is waiting.
  void WaitForSleepers(int n) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable int64_t wall_ms_;
  mutable int64_t mono_ns_ = 0;
  bool auto_advance_ = false;
  bool closing_ = false;
  mutable int sleepers_ = 0;
};

}  // namespace runtime
