#pragma once
// The forecast engine: signals and series on a grid of steps, with real-time calculation and
// automatic tuning. For now it keeps only its grid settings; the calculations are not built yet.
#include <atomic>
#include <cstdint>
#include <memory>

namespace forecast {

class Forecast {
 public:
  Forecast(int64_t step, int64_t depth, int64_t id);
  Forecast(const Forecast&) = delete;
  Forecast& operator=(const Forecast&) = delete;

  // Grid step and look-back depth in minutes; the depth search covers 0 ... depth.
  void SetStepDepth(int64_t step, int64_t depth);

  int64_t StepMin() const { return stepMin_.load(); }
  int64_t MaxDepthMin() const { return maxDepthMin_.load(); }
  int64_t StepTS() const { return stepTS_.load(); }
  int64_t ID() const { return id_; }

 private:
  // Written by the instrument switch while the engine's tasks may read them.
  std::atomic<int64_t> stepMin_;
  std::atomic<int64_t> stepTS_;
  std::atomic<int64_t> maxDepthMin_;
  const int64_t id_;
};

std::shared_ptr<Forecast> NewForecast(int64_t step, int64_t depth, int64_t id);

}  // namespace forecast
