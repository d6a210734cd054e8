#pragma once
// Polling in real time, for conditions no hook can report (sockets, other processes); fails
// instead of hanging when the condition never comes true.
#include <chrono>
#include <cstdint>
#include <thread>

namespace testutil {

template <class F>
bool Eventually(F cond, int64_t timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

inline int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

}  // namespace testutil
