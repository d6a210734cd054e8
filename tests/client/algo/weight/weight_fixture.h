#pragma once
// Candles with chosen prices and deltas, and a fake clock far ahead of them, for the weight
// store's tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/market/candle.h"
#include "modules/ext/ext.h"
#include "modules/runtime/clock.h"

namespace weighttest {

// A one-minute candle at `minute` (minutes since 1970) whose BuyFlow - SellFlow is exactly
// `delta`; a zero delta still has trades, so the candle is not empty.
inline market::Candle MinuteCandle(int64_t minute, float price, float delta) {
  market::Candle c;
  c.OpenTs = minute * ext::kMinuteMs;
  c.CloseTs = c.OpenTs + ext::kMinuteMs - 1;
  c.OpenPrice = c.ClosePrice = c.HighPrice = c.LowPrice = price;
  c.WeightPrice = price;
  if (delta > 0) {
    c.BuyFlow = delta;
  } else if (delta < 0) {
    c.SellFlow = -delta;
  } else {
    c.BuyFlow = c.SellFlow = 1.0f;
  }
  return c;
}

// Consecutive minutes from `first`, one per delta, all at `price` unless prices are given.
inline std::vector<market::Candle> Minutes(int64_t first, const std::vector<float>& deltas,
                                           const std::vector<float>& prices = {}) {
  std::vector<market::Candle> out;
  for (size_t i = 0; i < deltas.size(); ++i) {
    const float p = prices.empty() ? 100.0f : prices[i];
    out.push_back(MinuteCandle(first + static_cast<int64_t>(i), p, deltas[i]));
  }
  return out;
}

// The current time sits at minute kNowMinute unless a test moves it.
inline constexpr int64_t kNowMinute = 30'000'000;

class WeightTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime::SetClock(&clock_); }
  void TearDown() override { runtime::SetClock(nullptr); }

  runtime::FakeClock clock_{kNowMinute * ext::kMinuteMs};
};

}  // namespace weighttest
