#include "core/market/candle.h"

#include <cmath>

namespace market {

namespace {

// Deal counts come from the hub; their sum wraps instead of overflowing.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Prices of the two parts weighted by the absolute delta of each part, in 32-bit floats.
float MergedWeightPrice(const Candle& agg, const Candle& n) {
  const float d1 = agg.AbsDelta32();
  const float d2 = n.AbsDelta32();
  const float w1 = agg.WeightPrice * d1;
  const float w2 = n.WeightPrice * d2;
  if (w1 > 0.0f && w2 > 0.0f) {
    return (w1 + w2) / (d1 + d2);
  }
  if (w1 == 0.0f) {
    return n.WeightPrice;
  }
  return agg.WeightPrice;
}

}  // namespace

float Candle::AbsDelta32() const { return std::fabs(BuyFlow - SellFlow); }

double Candle::PricePercentMove() const {
  if (OpenPrice == 0.0f) {
    return 0.0;
  }
  const float move = ClosePrice / OpenPrice * 100.0f - 100.0f;
  return static_cast<double>(move);
}

bool Candle::IsEmpty() const {
  if (BuyFlow + SellFlow > 0.0f) {
    return false;
  }
  if (OpenTs == 0 || CloseTs == 0 || OpenPrice == 0.0f || ClosePrice == 0.0f) {
    return true;
  }
  return BuyFlow == 0.0f && SellFlow == 0.0f;
}

void Candle::Merge(const Candle& later) {
  CloseTs = later.CloseTs;
  ClosePrice = later.ClosePrice;
  if (later.HighPrice > HighPrice) {
    HighPrice = later.HighPrice;
    HighTs = later.HighTs;
  }
  if (LowPrice > later.LowPrice) {
    LowPrice = later.LowPrice;
    LowTs = later.LowTs;
  }
  WeightPrice = MergedWeightPrice(*this, later);
  BuyFlow += later.BuyFlow;
  SellFlow += later.SellFlow;
  DealsBuy = WrapAdd(DealsBuy, later.DealsBuy);
  DealsSell = WrapAdd(DealsSell, later.DealsSell);
}

void Candle::MergeReverse(const Candle& earlier) {
  OpenTs = earlier.OpenTs;
  OpenPrice = earlier.OpenPrice;
  if (earlier.HighPrice > HighPrice) {
    HighPrice = earlier.HighPrice;
    HighTs = earlier.HighTs;
  }
  if (LowPrice > earlier.LowPrice) {
    LowPrice = earlier.LowPrice;
    LowTs = earlier.LowTs;
  }
  WeightPrice = MergedWeightPrice(*this, earlier);
  BuyFlow += earlier.BuyFlow;
  SellFlow += earlier.SellFlow;
  DealsBuy = WrapAdd(DealsBuy, earlier.DealsBuy);
  DealsSell = WrapAdd(DealsSell, earlier.DealsSell);
}

}  // namespace market
