#include "client/algo/algo.h"

namespace algo {

Algo::Algo()
    : Forecast(forecast::NewForecast(1440, 720, 0)),
      Forecast2(forecast::NewForecast(1440, 720, 1)) {}

void Algo::ResetToNewAsset() {}

void Algo::Update(std::span<const market::Candle>) {}

void Algo::UpdateNewHistory(std::span<const market::Candle>) {}

std::shared_ptr<Algo> NewAlgo() { return std::make_shared<Algo>(); }

}  // namespace algo
