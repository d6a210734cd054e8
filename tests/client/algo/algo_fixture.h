#pragma once
// Candles for the zigzag and engine tests: hand-made minutes with chosen extremes and flows,
// and a seeded random walk with gaps and minutes without trades.
#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "core/market/candle.h"
#include "modules/ext/ext.h"

namespace algotest {

inline constexpr int64_t kBase = 1'700'006'400'000;  // a whole minute

inline int64_t MinuteTs(int64_t i) { return kBase + i * ext::kMinuteMs; }

// Minute i with its high 10 s and its low 20 s into the minute.
inline market::Candle Minute(int64_t i, float high, float low, float weightPrice = 0, float buy = 1,
                             float sell = 1) {
  market::Candle c;
  c.OpenTs = MinuteTs(i);
  c.CloseTs = c.OpenTs + ext::kMinuteMs - 1;
  c.HighTs = c.OpenTs + 10'000;
  c.LowTs = c.OpenTs + 20'000;
  c.HighPrice = high;
  c.LowPrice = low;
  c.OpenPrice = low;
  c.ClosePrice = high;
  c.WeightPrice = weightPrice != 0 ? weightPrice : (high + low) * 0.5f;
  c.BuyFlow = buy;
  c.SellFlow = sell;
  return c;
}

// `minutes` slots of a random walk from minute 0. About one slot in 50 is an all-zero empty
// slot (as the candle store holds them) and one in 50 a minute without trades.
inline std::vector<market::Candle> Walk(int64_t minutes, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> step(0.0f, 0.004f);
  std::exponential_distribution<float> flow(0.5f);
  std::uniform_int_distribution<int> kind(0, 49);
  std::vector<market::Candle> out;
  out.reserve(static_cast<size_t>(minutes));
  float price = 100.0f;
  for (int64_t i = 0; i < minutes; ++i) {
    const int k = kind(rng);
    if (k == 0) {
      out.emplace_back();
      continue;
    }
    const float open = price;
    price *= 1.0f + step(rng);
    const float high = std::max(open, price) * 1.001f;
    const float low = std::min(open, price) * 0.999f;
    market::Candle c = Minute(i, high, low, (open + price) * 0.5f, flow(rng), flow(rng));
    if (k == 1) c.BuyFlow = c.SellFlow = 0;
    out.push_back(c);
  }
  return out;
}

// Minutes as a live feed sends them: each minute one to three times as it forms, the last time
// whole. Calm walks leave the wide trackers in one leg for the whole run; wild ones reverse the
// narrow ones often. Some minutes are wide enough to make a new high and a new low at once,
// either one first, and some have no flow on one side.
inline std::vector<market::Candle> LiveFeed(int64_t minutes, uint32_t seed, float stepSd) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> step(0.0f, stepSd);
  std::exponential_distribution<float> flow(0.5f);
  std::uniform_int_distribution<int> kind(0, 39);
  std::uniform_int_distribution<int> sends(1, 3);
  std::uniform_real_distribution<float> part(0.0f, 1.0f);
  std::vector<market::Candle> out;
  float price = 100.0f;
  for (int64_t i = 0; i < minutes; ++i) {
    const int k = kind(rng);
    if (k == 0) continue;  // a gap
    const float open = price;
    price *= 1.0f + step(rng);
    float high = std::max(open, price) * 1.0005f;
    float low = std::min(open, price) * 0.9995f;
    if (k == 1) {
      high *= 1.0f + 10 * stepSd;
      low *= 1.0f - 10 * stepSd;
    }
    market::Candle whole = Minute(i, high, low, (open + price) * 0.5f, flow(rng), flow(rng));
    if (k == 2) whole.SellFlow = 0;
    if (k == 3) whole.BuyFlow = 0;
    if (k == 4) std::swap(whole.HighTs, whole.LowTs);  // the low first
    for (int n = sends(rng); n > 1; --n) {
      const float f = part(rng);
      market::Candle forming = whole;
      forming.HighPrice = open + (high - open) * f;
      forming.LowPrice = open - (open - low) * f;
      forming.WeightPrice = open;
      forming.BuyFlow *= f;
      forming.SellFlow *= f;
      out.push_back(forming);
    }
    out.push_back(whole);
  }
  return out;
}

}  // namespace algotest
