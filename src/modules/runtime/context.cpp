#include "modules/runtime/context.h"

#include <limits>

#include "modules/runtime/clock.h"

namespace runtime {

bool Context::SleepFor(int64_t ms) const {
  if (Done()) return false;
  if (ms <= 0) return true;
  const Clock& c = clock();
  return c.SleepUntilNs(DeadlineAfterMs(c, ms), src_.get_token());
}

bool Context::SleepUntilNs(int64_t deadline_ns) const {
  if (Done()) return false;
  return clock().SleepUntilNs(deadline_ns, src_.get_token());
}

void Context::Wait() const {
  while (!Done()) clock().SleepUntilNs(std::numeric_limits<int64_t>::max(), src_.get_token());
}

}  // namespace runtime
