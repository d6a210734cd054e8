#pragma once
// Candles for tests: fill in what the test cares about, the rest has plausible values (a trade
// on each side, high and low inside the minute).
#include <cstdint>
#include <limits>
#include <vector>

#include "core/market/candle.h"
#include "modules/ext/ext.h"

namespace testutil {

struct MinuteSpec {
  float open = 100, close = 100.5f, high = 101, low = 99, weight = 100;
  float buy = 1, sell = 0.5f;
  float weight_buy = 0, weight_sell = 0;
  int32_t deals_buy = 2, deals_sell = 1;
  int64_t high_after_ms = 10, low_after_ms = 20;  // from the open
};

// The minute opening at open_ts; times near the end of the int64 range saturate.
inline market::Candle Minute(int64_t open_ts, const MinuteSpec& s = {}) {
  auto plus = [](int64_t a, int64_t b) {
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<int64_t>::max() : r;
  };
  market::Candle c;
  c.OpenTs = open_ts;
  c.CloseTs = plus(open_ts, ext::kMinuteMs - 1);
  c.HighTs = plus(open_ts, s.high_after_ms);
  c.LowTs = plus(open_ts, s.low_after_ms);
  c.OpenPrice = s.open;
  c.ClosePrice = s.close;
  c.HighPrice = s.high;
  c.LowPrice = s.low;
  c.WeightPrice = s.weight;
  c.BuyFlow = s.buy;
  c.SellFlow = s.sell;
  c.WeightPriceBuy = s.weight_buy;
  c.WeightPriceSell = s.weight_sell;
  c.DealsBuy = s.deals_buy;
  c.DealsSell = s.deals_sell;
  return c;
}

// The minutes [from, to), each made from s.
inline std::vector<market::Candle> Minutes(int64_t from, int64_t to, const MinuteSpec& s = {}) {
  std::vector<market::Candle> out;
  for (int64_t t = from; t < to; t += ext::kMinuteMs) out.push_back(Minute(t, s));
  return out;
}

// A statistics candle as the hub sends it: one window of the given minutes, with its prices
// and flows.
inline market::Candle StatCandle(float open, float close, float weight = 10, float buy = 1,
                                 float sell = 1, int64_t minutes = 15) {
  market::Candle c =
      Minute(1'700'000'000'000,
             {.open = open, .close = close, .weight = weight, .buy = buy, .sell = sell});
  c.CloseTs = c.OpenTs + minutes * ext::kMinuteMs - 1;
  return c;
}

}  // namespace testutil
