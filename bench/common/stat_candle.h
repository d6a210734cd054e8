#pragma once
// One statistics candle of the hub's instrument list: the window of `minutes` up to now, with a
// price move of up to 5 % and random flows.
#include <cstdint>
#include <random>

#include "core/market/candle.h"
#include "modules/ext/ext.h"

namespace benchdata {

inline market::Candle StatCandle(std::mt19937& rng, int64_t now, int64_t minutes) {
  std::uniform_real_distribution<float> move(-0.05f, 0.05f), flow(0, 5000);
  market::Candle c;
  c.OpenTs = now - minutes * ext::kMinuteMs;
  c.CloseTs = now - 1;
  c.OpenPrice = 100;
  c.ClosePrice = 100 * (1 + move(rng));
  c.WeightPrice = 100 * (1 + move(rng));
  c.BuyFlow = flow(rng);
  c.SellFlow = flow(rng);
  return c;
}

}  // namespace benchdata
