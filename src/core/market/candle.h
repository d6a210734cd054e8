#pragma once
// One candle of one minute, or an aggregate of several. The field order and widths are
// also the day-file record layout (see dayfile.h); derived values use 32-bit float
// arithmetic and widen only the result, so they match the hub's own numbers bit for bit.
#include <cstdint>
#include <string_view>

#include "modules/gob/gob.h"

namespace market {

struct Candle {
  int64_t OpenTs = 0;   // Unix ms; start of the minute for a one-minute candle
  int64_t CloseTs = 0;  // Unix ms
  int64_t HighTs = 0;   // Unix ms of the high
  int64_t LowTs = 0;    // Unix ms of the low
  float OpenPrice = 0;
  float ClosePrice = 0;
  float HighPrice = 0;
  float LowPrice = 0;
  float WeightPrice = 0;
  float BuyFlow = 0;   // base-asset units bought
  float SellFlow = 0;  // base-asset units sold
  float WeightPriceBuy = 0;   // carried as received
  float WeightPriceSell = 0;  // carried as received
  int32_t DealsBuy = 0;
  int32_t DealsSell = 0;

  double Delta() const { return static_cast<double>(Delta32()); }
  float Delta32() const { return BuyFlow - SellFlow; }
  double AbsDelta() const { return static_cast<double>(AbsDelta32()); }
  float AbsDelta32() const;
  double Volume() const { return static_cast<double>(Volume32()); }
  float Volume32() const { return BuyFlow + SellFlow; }

  double GetOpenPrice() const { return static_cast<double>(OpenPrice); }
  double GetClosePrice() const { return static_cast<double>(ClosePrice); }
  double GetHighPrice() const { return static_cast<double>(HighPrice); }
  double GetLowPrice() const { return static_cast<double>(LowPrice); }
  double GetWeightPrice() const { return static_cast<double>(WeightPrice); }
  int64_t GetHighTS() const { return HighTs; }
  int64_t GetLowTS() const { return LowTs; }

  // Close against open in percent; 0 when there is no open price.
  double PricePercentMove() const;
  // A candle with trades is never empty; one without trades is.
  bool IsEmpty() const;

  // Folds a later candle into this aggregate.
  void Merge(const Candle& later);
  // Folds an earlier candle into this aggregate.
  void MergeReverse(const Candle& earlier);

  bool operator==(const Candle&) const = default;
};

}  // namespace market

// Wire form: the hub sends the times and deal counts as signed integers and the prices and
// flows as floats; decoding narrows them to these fields' widths.
template <>
struct gob::Schema<market::Candle> {
  using C = market::Candle;
  static constexpr std::string_view kName = "Candle";
  static constexpr auto kFields = gob::Fields(
      gob::Field("OpenTs", &C::OpenTs), gob::Field("CloseTs", &C::CloseTs),
      gob::Field("HighTs", &C::HighTs), gob::Field("LowTs", &C::LowTs),
      gob::Field("OpenPrice", &C::OpenPrice), gob::Field("ClosePrice", &C::ClosePrice),
      gob::Field("HighPrice", &C::HighPrice), gob::Field("LowPrice", &C::LowPrice),
      gob::Field("WeightPrice", &C::WeightPrice), gob::Field("BuyFlow", &C::BuyFlow),
      gob::Field("SellFlow", &C::SellFlow), gob::Field("WeightPriceBuy", &C::WeightPriceBuy),
      gob::Field("WeightPriceSell", &C::WeightPriceSell), gob::Field("DealsBuy", &C::DealsBuy),
      gob::Field("DealsSell", &C::DealsSell));
};
