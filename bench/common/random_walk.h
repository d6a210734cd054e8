#pragma once
// The benchmarks' market: a random walk of one-minute candles with buy and sell flows, every
// minute filled, the same for every run (fixed seed).
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/market/candle.h"
#include "modules/ext/ext.h"

namespace benchdata {

class RandomWalk {
 public:
  // Candles of `minutes` consecutive minutes from `start` (Unix ms, on the minute grid).
  std::vector<market::Candle> Minutes(int64_t start, int64_t minutes) {
    std::vector<market::Candle> out;
    out.reserve(static_cast<size_t>(minutes));
    for (int64_t m = 0; m < minutes; ++m) {
      market::Candle c;
      c.OpenTs = start + m * ext::kMinuteMs;
      c.CloseTs = c.OpenTs + ext::kMinuteMs - 1;
      c.OpenPrice = price_;
      price_ += step_(rng_);
      c.ClosePrice = price_;
      c.HighPrice = std::max(c.OpenPrice, c.ClosePrice) + 2.0f;
      c.LowPrice = std::min(c.OpenPrice, c.ClosePrice) - 2.0f;
      c.HighTs = c.OpenTs + 20'000;
      c.LowTs = c.OpenTs + 40'000;
      c.WeightPrice = (c.OpenPrice + c.ClosePrice) * 0.5f;
      c.BuyFlow = flow_(rng_);
      c.SellFlow = flow_(rng_);
      c.DealsBuy = 10;
      c.DealsSell = 9;
      out.push_back(c);
    }
    return out;
  }

 private:
  std::mt19937 rng_{42};
  std::normal_distribution<float> step_{0.0f, 5.0f};
  std::exponential_distribution<float> flow_{0.5f};
  float price_ = 60000.0f;
};

// The first minute of the benchmarks' markets: 2023-11-15 00:00 UTC.
inline constexpr int64_t kStart = 1'700'006'400'000;
// Minutes in the half year most benchmarks hold.
inline constexpr int64_t kHalfYearMinutes = 180 * ext::kDayMinutes;

// Half a year of the random walk from kStart, made once per program.
inline const std::vector<market::Candle>& HalfYear() {
  static const std::vector<market::Candle> candles = RandomWalk().Minutes(kStart, kHalfYearMinutes);
  return candles;
}

}  // namespace benchdata
