#include "client/algo/forecast/forecast.h"

#include <limits>

namespace forecast {

namespace {

constexpr int64_t kMinuteMs = 60000;

// step minutes in ms; a step from a settings file must not overflow.
int64_t StepToMs(int64_t step) {
  int64_t ms = 0;
  if (__builtin_mul_overflow(step, kMinuteMs, &ms)) {
    return step < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return ms;
}

}  // namespace

Forecast::Forecast(int64_t step, int64_t depth, int64_t id)
    : stepMin_(step), stepTS_(StepToMs(step)), maxDepthMin_(depth), id_(id) {}

void Forecast::SetStepDepth(int64_t step, int64_t depth) {
  stepMin_.store(step);
  maxDepthMin_.store(depth < std::numeric_limits<int64_t>::max() ? depth + 1 : depth);
  stepTS_.store(StepToMs(step));
}

std::shared_ptr<Forecast> NewForecast(int64_t step, int64_t depth, int64_t id) {
  return std::make_shared<Forecast>(step, depth, id);
}

}  // namespace forecast
