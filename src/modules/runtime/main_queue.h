#pragma once
// Work that must run on the main thread (GL objects, views), posted from any thread and run
// when the main loop drains the queue at the start of each iteration.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace runtime {

class MainQueue {
 public:
  // Queues fn; safe from any thread, including from work running in Drain.
  void Post(std::function<void()> fn);
  // Runs, in order and on the calling thread, everything posted before the call; work posted
  // meanwhile waits for the next Drain. Returns how many ran.
  size_t Drain();
  size_t Pending() const;

 private:
  mutable std::mutex mu_;
  std::deque<std::function<void()>> q_;
};

// The process-wide queue, drained by the main loop.
MainQueue& Main();

}  // namespace runtime
