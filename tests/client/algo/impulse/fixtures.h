#pragma once
// Test markets and the straightforward tuning that the engine's fast one must match.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "client/algo/impulse/impulse.h"
#include "client/algo/settings/settings.h"
#include "core/market/candle.h"

namespace impulse_test {

struct Market {
  int64_t candles = 60;
  uint32_t seed = 1;
  int64_t period = 0;      // > 0: the candles repeat with this period
  int64_t spikeEvery = 0;  // > 0: calm candles, every spikeEvery-th one a spike
  int64_t flatEvery = 0;   // > 0: every flatEvery-th candle has high = low = weighted price
  int64_t emptyEvery = 0;  // > 0: every emptyEvery-th candle has no flows
  int64_t zeroEvery = 0;   // > 0: every zeroEvery-th candle closes at 0
  int64_t tf = 60'000;     // candle length, ms
};

// Candles of one time frame, newest first.
inline std::vector<market::Candle> MakeCandles(const Market& mk) {
  std::mt19937 rng(mk.seed);
  std::normal_distribution<float> step(0.0f, 2.0f);
  std::exponential_distribution<float> flow(0.5f);
  std::uniform_real_distribution<float> where(0.0f, 1.0f);
  std::vector<market::Candle> proto;
  float price = 100.0f;
  for (int64_t i = 0; i < mk.candles; ++i) {
    market::Candle c;
    c.OpenPrice = price;
    // Spike markets drift with their regime, so that their trades can earn.
    const float drift = mk.spikeEvery > 0 ? ((i / 25) % 2 == 0 ? -1.0f : 1.0f) : 0.0f;
    price = std::max(price + step(rng) + drift, 10.0f);
    c.ClosePrice = price;
    c.HighPrice = std::max(c.OpenPrice, c.ClosePrice) + 1.0f;
    c.LowPrice = std::min(c.OpenPrice, c.ClosePrice) - 1.0f;
    const float u = where(rng);
    // Now and then exactly at an end of the range.
    const float at = u < 0.1f ? 0.0f : u > 0.9f ? 1.0f : u;
    c.WeightPrice = c.LowPrice + at * (c.HighPrice - c.LowPrice);
    if (mk.spikeEvery > 0) {
      // Calm flows whose delta follows a slow regime; spikes agree with it.
      const bool up = (i / 25) % 2 == 0;
      c.BuyFlow = up ? 1.25f : 1.0f;
      c.SellFlow = up ? 1.0f : 1.25f;
      if (i % mk.spikeEvery == mk.spikeEvery - 1) {
        const float big = 20.0f + 10.0f * where(rng);
        (up ? c.BuyFlow : c.SellFlow) = big;
        c.WeightPrice = up ? c.HighPrice : c.LowPrice;
      }
    } else {
      c.BuyFlow = flow(rng);
      c.SellFlow = flow(rng);
    }
    if (mk.flatEvery > 0 && i % mk.flatEvery == mk.flatEvery - 1) {
      c.HighPrice = c.ClosePrice;
      c.LowPrice = c.ClosePrice;
      c.WeightPrice = c.ClosePrice;
    }
    if (mk.emptyEvery > 0 && i % mk.emptyEvery == mk.emptyEvery - 1) {
      c.BuyFlow = 0;
      c.SellFlow = 0;
    }
    if (mk.zeroEvery > 0 && i % mk.zeroEvery == mk.zeroEvery - 1) c.ClosePrice = 0;
    proto.push_back(c);
  }
  std::vector<market::Candle> out;
  const int64_t newest = 1'700'000'000'000 / mk.tf * mk.tf;
  for (int64_t i = 0; i < mk.candles; ++i) {
    market::Candle c = proto[static_cast<size_t>(mk.period > 0 ? i % mk.period : i)];
    c.OpenTs = newest - i * mk.tf;
    c.CloseTs = c.OpenTs + mk.tf - 1;
    c.HighTs = c.OpenTs;
    c.LowTs = c.OpenTs;
    out.push_back(c);
  }
  return out;
}

struct OracleResult {
  settings::ImpulsePref best;
  double profit = 0;
  int64_t ties = 0;      // combinations whose profit equals the best (> 0)
  int64_t tiePairs = 0;  // (VC, DC) pairs holding such a combination
};

// Profit of the series of candidates (records passing VA and DA) at one WAP value.
inline double OracleProfit(const std::vector<impulse::ImpulsesCacheItem>& candidates, float wap,
                           double fee) {
  impulse::ImpulseType anchor = impulse::ImpulseNone;
  double p0 = 0;
  double profit = 0;
  for (const auto& r : candidates) {
    impulse::ImpulseType t = impulse::ImpulseNone;
    if (r.CandleWap >= 1.0f - wap && r.CandleDelta > 0 && r.MADeltaTrend > 0) {
      t = impulse::ImpulseBullish;
    } else if (r.CandleWap <= wap && r.CandleDelta < 0 && r.MADeltaTrend < 0) {
      t = impulse::ImpulseBearish;
    } else {
      continue;
    }
    const double p1 = static_cast<double>(r.CandleClosePrice);
    if (anchor == impulse::ImpulseNone) {
      anchor = t;
      p0 = p1;
      continue;
    }
    if (t == anchor) continue;
    double percent =
        anchor == impulse::ImpulseBullish ? p1 / (p0 / 100) - 100 : 100 - p1 / (p0 / 100);
    if (!std::isfinite(percent)) percent = 0;  // opened at a close price of 0
    profit += percent - fee;
    anchor = t;
    p0 = p1;
  }
  return profit;
}

// One worker walking the grid in its nested order with a strictly-greater rule, over the
// first `pairs` (VC, DC) pairs.
inline OracleResult StraightforwardTuning(const std::vector<market::Candle>& candles,
                                          const settings::ImpulsePref& start, double fee,
                                          int64_t pairs = 400) {
  OracleResult r;
  r.best = start;
  r.best.Tuned = true;
  std::vector<double> pairMax;
  int64_t pair = 0;
  for (int64_t vc = 1; vc <= 20; ++vc) {
    for (int64_t dc = 1; dc <= 20; ++dc, ++pair) {
      if (pair >= pairs) break;
      const auto cache = impulse::impulseCalcCache(vc, dc, candles);
      double mx = 0;
      std::vector<impulse::ImpulsesCacheItem> candidates;
      for (float va = 1.0f; va <= 15.0f; va += 0.5f) {
        for (float da = 1.0f; da <= 15.0f; da += 0.5f) {
          candidates.clear();
          for (const auto& it : cache) {
            if (it.MAVolumeAnomaly > va && it.MAAbsDeltaAnomaly > da) candidates.push_back(it);
          }
          for (float wap : impulse::kTuningWaps) {
            const double profit = OracleProfit(candidates, wap, fee);
            if (profit > mx) mx = profit;
            if (profit > r.profit) {
              r.profit = profit;
              r.ties = 1;
              r.best.VC = vc;
              r.best.DC = dc;
              r.best.VA = va;
              r.best.DA = da;
              r.best.WAP = static_cast<double>(wap);
            } else if (profit == r.profit && profit > 0) {
              ++r.ties;
            }
          }
        }
      }
      pairMax.push_back(mx);
    }
  }
  for (double mx : pairMax) r.tiePairs += mx == r.profit && mx > 0 ? 1 : 0;
  return r;
}

}  // namespace impulse_test
