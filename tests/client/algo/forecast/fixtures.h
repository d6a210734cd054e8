#pragma once
// Test market data and the straightforward tuning that the engine's fast one must match.
#include <cstdint>
#include <random>
#include <vector>

#include "client/algo/forecast/forecast.h"
#include "client/algo/settings/settings.h"
#include "core/market/candle.h"

namespace forecast_test {

struct Market {
  int64_t minutes = 300;  // candles made
  uint32_t seed = 1;
  int64_t gapEvery = 0;            // every gapEvery-th minute a gap opens (0: none)
  int64_t gapLen = 0;              // minutes missing in each gap
  int64_t emptyEvery = 0;          // every emptyEvery-th candle has no trades (0: none)
  int64_t period = 0;              // > 0: prices and flows repeat with this period in minutes
  int64_t newestMin = 29'000'000;  // newest minute
};

// One-minute candles, newest first.
inline std::vector<market::Candle> MakeCandles(const Market& mk) {
  std::mt19937 rng(mk.seed);
  std::normal_distribution<float> step(0.0f, 3.0f);
  std::exponential_distribution<float> flow(0.5f);
  std::vector<float> closes, buys, sells;
  float price = 100.0f;
  for (int64_t i = 0; i < mk.minutes; ++i) {
    price += step(rng);
    if (price < 10.0f) price = 10.0f;
    closes.push_back(price);
    buys.push_back(flow(rng));
    sells.push_back(flow(rng));
  }
  std::vector<market::Candle> out;
  int64_t m = mk.newestMin;
  for (int64_t i = 0; i < mk.minutes; ++i, --m) {
    if (mk.gapEvery > 0 && i > 0 && i % mk.gapEvery == 0) m -= mk.gapLen;
    const size_t src = static_cast<size_t>(mk.period > 0 ? (m % mk.period) : i);
    market::Candle c;
    c.OpenTs = m * 60'000;
    c.CloseTs = c.OpenTs + 59'999;
    c.OpenPrice = closes[src] - 1.0f;
    c.ClosePrice = closes[src];
    c.HighPrice = closes[src] + 2.0f;
    c.LowPrice = closes[src] - 2.0f;
    c.WeightPrice = closes[src] - 0.5f;
    c.BuyFlow = buys[src];
    c.SellFlow = sells[src];
    if (mk.emptyEvery > 0 && i % mk.emptyEvery == mk.emptyEvery - 1) {
      c.BuyFlow = 0;
      c.SellFlow = 0;
    }
    out.push_back(c);
  }
  return out;
}

struct OracleResult {
  settings::ForecastPref best;
  double profit = 0;
  int64_t phase1Ties = 0;  // combinations whose profit equals the phase-1 best (> 0)
};

// The tuning as one worker walking every position for every combination.
inline OracleResult StraightforwardTuning(const std::vector<market::Candle>& candles, int64_t step,
                                          int64_t maxDepth, double fee) {
  using forecast::Forecast;
  forecast::ForecastCandlesSoA soa = forecast::reverseCandlesToForecastCandlesSoA(candles);
  OracleResult r;
  r.best.StepMin = step;
  r.best.DepthMin = 60;
  r.best.TS = 0;
  r.best.Reverse = 0.5;
  const int64_t stepMs = step * 60'000;
  const int64_t m0 = soa.Timestamps[0];
  std::vector<double> profits;
  for (int64_t d = 0; d < maxDepth; ++d) {
    if (d >= 2) forecast::forecastCandleDepthAccumulate(soa, d - 1);
    for (int64_t a = m0; a >= m0 - step; --a) {
      const auto signals = forecast::forecastCandlesToSignals(a, 0.5, soa, stepMs);
      const double profit = Forecast::CalcSeries(signals, fee).second;
      profits.push_back(profit);
      if (profit > r.profit) {
        r.profit = profit;
        r.best.TS = a * 60'000;
        r.best.DepthMin = d;
      }
    }
  }
  if (r.profit > 0) {
    for (double p : profits) r.phase1Ties += p == r.profit ? 1 : 0;
  }
  forecast::forecastCandleDepthReset(soa);
  forecast::forecastCandleDepthAccumulateByDepth(soa, r.best.DepthMin);
  for (double x = 0.05; x <= 2.0; x += 0.05) {
    const auto signals = forecast::forecastCandlesToSignals(r.best.TS / 60'000, x, soa, stepMs);
    const double profit = Forecast::CalcSeries(signals, fee).second;
    if (profit > r.profit) {
      r.profit = profit;
      r.best.Reverse = x;
    }
  }
  r.best.StepStr = std::to_string(r.best.StepMin);
  r.best.DepthStr = std::to_string(r.best.DepthMin);
  return r;
}

}  // namespace forecast_test
