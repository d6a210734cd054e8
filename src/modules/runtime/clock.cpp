#include "modules/runtime/clock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>

namespace runtime {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kNsPerMs = 1000000;

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : std::numeric_limits<int64_t>::min();
  return r;
}

int64_t MsToNs(int64_t ms) {
  int64_t r;
  if (__builtin_mul_overflow(ms, kNsPerMs, &r))
    return ms > 0 ? kMax : std::numeric_limits<int64_t>::min();
  return r;
}

// Never destroyed: background threads may still read the clock while the process exits.
SystemClock& SystemInstance() {
  static SystemClock* c = new SystemClock();
  return *c;
}

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock::~Clock() = default;

Clock& clock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c != nullptr ? *c : SystemInstance();
}

void SetClock(Clock* c) { g_clock.store(c, std::memory_order_release); }

int64_t DeadlineAfterMs(const Clock& c, int64_t ms) {
  return SaturatingAdd(c.MonotonicNs(), MsToNs(ms));
}

// ---- SystemClock ----

int64_t SystemClock::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::MonotonicNs() const {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::SleepMs(int64_t ms) const {
  if (ms <= 0) return;
  SleepUntilNs(DeadlineAfterMs(*this, ms), std::stop_token());
}

bool SystemClock::SleepUntilNs(int64_t deadline_ns, std::stop_token stop) const {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  // Declared before the lock so that it is destroyed after the lock is released: its
  // callback takes the same mutex.
  std::stop_callback on_stop(stop, [&] {
    std::lock_guard<std::mutex> g(mu);
    stopped = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lk(mu);
  while (!stopped) {
    int64_t now = MonotonicNs();
    if (now >= deadline_ns) return true;
    // Wait in bounded steps so that a far deadline never overflows the time arithmetic.
    int64_t step = deadline_ns - now;
    if (step > 3600 * 1000 * kNsPerMs) step = 3600 * 1000 * kNsPerMs;
    cv.wait_for(lk, std::chrono::nanoseconds(step), [&] { return stopped; });
  }
  return false;
}

// ---- FakeClock ----

FakeClock::FakeClock(int64_t start_ms) : wall_ms_(start_ms) {}

FakeClock::~FakeClock() {
  std::unique_lock<std::mutex> lk(mu_);
  closing_ = true;
  cv_.notify_all();
  cv_.wait(lk, [&] { return sleepers_ == 0; });
}

int64_t FakeClock::NowMs() const {
  std::lock_guard<std::mutex> g(mu_);
  return wall_ms_;
}

int64_t FakeClock::MonotonicNs() const {
  std::lock_guard<std::mutex> g(mu_);
  return mono_ns_;
}

void FakeClock::SleepMs(int64_t ms) const {
  if (ms <= 0) return;
  SleepUntilNs(DeadlineAfterMs(*this, ms), std::stop_token());
}

bool FakeClock::SleepUntilNs(int64_t deadline_ns, std::stop_token stop) const {
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  on_stop.emplace(stop, std::function<void()>([this] {
                    std::lock_guard<std::mutex> g(mu_);
                    cv_.notify_all();
                  }));
  std::unique_lock<std::mutex> lk(mu_);
  if (stop.stop_requested()) return false;
  if (mono_ns_ >= deadline_ns) return true;
  if (auto_advance_) {
    int64_t delta_ms = (deadline_ns - mono_ns_ + kNsPerMs - 1) / kNsPerMs;
    wall_ms_ = SaturatingAdd(wall_ms_, delta_ms);
    mono_ns_ = deadline_ns;
    cv_.notify_all();
    return true;
  }
  ++sleepers_;
  cv_.notify_all();  // WaitForSleepers
  cv_.wait(lk, [&] { return closing_ || stop.stop_requested() || mono_ns_ >= deadline_ns; });
  bool reached = mono_ns_ >= deadline_ns;
  // Drop the stop callback while still counted as a sleeper, so the destructor cannot free
  // the mutex the callback takes. Not under the lock: a running callback needs it.
  lk.unlock();
  on_stop.reset();
  lk.lock();
  --sleepers_;
  cv_.notify_all();  // the destructor waits for sleepers to leave
  return reached;
}

void FakeClock::SetMs(int64_t ms) {
  std::lock_guard<std::mutex> g(mu_);
  wall_ms_ = ms;
}

void FakeClock::AdvanceMs(int64_t ms) {
  if (ms <= 0) return;
  std::lock_guard<std::mutex> g(mu_);
  wall_ms_ = SaturatingAdd(wall_ms_, ms);
  mono_ns_ = SaturatingAdd(mono_ns_, MsToNs(ms));
  cv_.notify_all();
}

void FakeClock::SetAutoAdvance(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  auto_advance_ = on;
}

int FakeClock::Sleepers() const {
  std::lock_guard<std::mutex> g(mu_);
  return sleepers_;
}

void FakeClock::WaitForSleepers(int n) const {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [&] { return sleepers_ >= n; });
}

}  // namespace runtime
