#pragma once
// One candle of one minute, or an aggregate of several. The field order and widths are
// also the day-file record layout (see dayfile.h); derived values use 32-bit float
// arithmetic and widen only the result, so they match the hub's own numbers bit for bit.
#include <cmath>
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
  float BuyFlow = 0;          // base-asset units bought
  float SellFlow = 0;         // base-asset units sold
  float WeightPriceBuy = 0;   // carried as received
  float WeightPriceSell = 0;  // carried as received
  int32_t DealsBuy = 0;
  int32_t DealsSell = 0;

  double Delta() const { return static_cast<double>(Delta32()); }
  float Delta32() const { return BuyFlow - SellFlow; }
  double AbsDelta() const { return static_cast<double>(AbsDelta32()); }
  float AbsDelta32() const { return std::fabs(BuyFlow - SellFlow); }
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
  bool IsEmpty() const {
    if (BuyFlow + SellFlow > 0.0f) return false;
    if (OpenTs == 0 || CloseTs == 0 || OpenPrice == 0.0f || ClosePrice == 0.0f) return true;
    return BuyFlow == 0.0f && SellFlow == 0.0f;
  }

  // Folds a later candle into this aggregate. Inline and branch-free on the extremes: it runs
  // once per minute in every aggregation, and random-walk highs defeat branch prediction.
  void Merge(const Candle& later) {
    CloseTs = later.CloseTs;
    ClosePrice = later.ClosePrice;
    FoldExtremes(later);
    FoldFlows(later);
  }
  // Folds an earlier candle into this aggregate.
  void MergeReverse(const Candle& earlier) {
    OpenTs = earlier.OpenTs;
    OpenPrice = earlier.OpenPrice;
    FoldExtremes(earlier);
    FoldFlows(earlier);
  }

  bool operator==(const Candle&) const = default;

 private:
  // A tie keeps this aggregate's own time.
  void FoldExtremes(const Candle& o) {
    const bool high = o.HighPrice > HighPrice;
    HighPrice = high ? o.HighPrice : HighPrice;
    HighTs = high ? o.HighTs : HighTs;
    const bool low = LowPrice > o.LowPrice;
    LowPrice = low ? o.LowPrice : LowPrice;
    LowTs = low ? o.LowTs : LowTs;
  }
  // Prices of the two parts weighted by the absolute delta of each part, in 32-bit floats;
  // the deltas are taken before the flows are added. Deal counts come from the hub: their
  // sum wraps instead of overflowing.
  void FoldFlows(const Candle& o) {
    const float d1 = AbsDelta32();
    const float d2 = o.AbsDelta32();
    const float w1 = WeightPrice * d1;
    const float w2 = o.WeightPrice * d2;
    if (w1 > 0.0f && w2 > 0.0f) {
      WeightPrice = (w1 + w2) / (d1 + d2);
    } else if (w1 == 0.0f) {
      WeightPrice = o.WeightPrice;
    }
    BuyFlow += o.BuyFlow;
    SellFlow += o.SellFlow;
    DealsBuy =
        static_cast<int32_t>(static_cast<uint32_t>(DealsBuy) + static_cast<uint32_t>(o.DealsBuy));
    DealsSell =
        static_cast<int32_t>(static_cast<uint32_t>(DealsSell) + static_cast<uint32_t>(o.DealsSell));
  }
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
