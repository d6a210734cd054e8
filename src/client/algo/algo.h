#pragma once
// The analysis engine: the one object through which the client feeds the active instrument's
// one-minute candles to its indicators. For now it owns the two forecast engines and accepts
// the candles without computing anything; the indicators are not built yet.
#include <memory>
#include <span>

#include "client/algo/forecast/forecast.h"
#include "core/market/candle.h"

namespace algo {

class Algo {
 public:
  Algo();
  Algo(const Algo&) = delete;
  Algo& operator=(const Algo&) = delete;

  // Takes the new instrument's settings and forgets the old instrument's state.
  void ResetToNewAsset();
  // Live one-minute candles, oldest first.
  void Update(std::span<const market::Candle> candles);
  // Rebuilds everything from the store's complete list of one-minute candles, oldest first.
  void UpdateNewHistory(std::span<const market::Candle> candles);

  std::shared_ptr<forecast::Forecast> Forecast;   // engine 0, the instrument's Forecast
  std::shared_ptr<forecast::Forecast> Forecast2;  // engine 1, the instrument's Forecast2
};

std::shared_ptr<Algo> NewAlgo();

}  // namespace algo
