#pragma once
// One entry of the hub's instrument list.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/market/candle.h"
#include "core/market/stock.h"
#include "modules/gob/gob.h"

namespace market {

struct AssetList {
  market::Stock Stock;
  int64_t StartDataTS = 0;  // Unix ms of the first minute the hub holds
  // Statistics candles by window: 0 last 15 minutes, 1 last hour, 2 last 4 hours, 3 last
  // day; a shorter list has no statistics for the missing windows.
  std::vector<Candle> StateCandles;

  bool operator==(const AssetList&) const = default;
};

}  // namespace market

template <>
struct gob::Schema<market::AssetList> {
  using A = market::AssetList;
  static constexpr std::string_view kName = "AssetList";
  static constexpr auto kFields =
      gob::Fields(gob::Field("Stock", &A::Stock), gob::Field("StartDataTS", &A::StartDataTS),
                  gob::Field("StateCandles", &A::StateCandles));
};
