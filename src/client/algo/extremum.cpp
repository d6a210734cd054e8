#include "client/algo/extremum.h"

#include <algorithm>

namespace algo {

Extremum::Extremum(float deviation) : deviation_(deviation), negDeviation_(-deviation) {
  extremums_.reserve(kRoom);
  cacheData_.reserve(kRoom);
}

void Extremum::update(const market::Candle& c) {
  if (deviation_ == 0.0f) return;
  if (cacheData_.empty()) {
    highPrice_ = c.HighPrice;
    highTS_ = c.HighTs;
    lowPrice_ = c.LowPrice;
    lowTS_ = c.LowTs;
    cacheData_.push_back({c.OpenTs, c.WeightPrice, c.BuyFlow, c.SellFlow});
    updateMaxTS_ = c.OpenTs;
    updateMinTS_ = c.OpenTs;
    moved_ = true;
    return;
  }

  const CacheDataExtremum entry{c.OpenTs, c.WeightPrice, c.BuyFlow, c.SellFlow};
  if (cacheData_.back().TS == c.OpenTs) {
    cacheData_.back() = entry;
  } else {
    cacheData_.push_back(entry);
  }

  // After a confirmed low the low candidate follows every new high, so it always holds the
  // lowest price since the highest high; the high candidate mirrors that after a high.
  if (c.HighPrice > highPrice_) {
    highPrice_ = c.HighPrice;
    highTS_ = c.HighTs;
    if (lastType_ == ExtremumLow) {
      lowPrice_ = c.HighPrice;
      lowTS_ = c.HighTs;
    }
    updateMaxTS_ = c.OpenTs;
    moved_ = true;
  }
  if (c.LowPrice < lowPrice_) {
    lowPrice_ = c.LowPrice;
    lowTS_ = c.LowTs;
    if (lastType_ == ExtremumHigh) {
      highPrice_ = c.LowPrice;
      highTS_ = c.LowTs;
    }
    updateMinTS_ = c.OpenTs;
    moved_ = true;
  }
  // The reversal tests depend only on the candidates and the last type: with neither moved
  // since the last test they fail again.
  if (!moved_) return;
  moved_ = false;

  if (lowTS_ < highTS_ && lastType_ != ExtremumLow) {
    const float rise = highPrice_ * 100.0f / lowPrice_ - 100.0f;
    if (rise >= deviation_) {
      confirm(ExtremumLow, lowTS_, updateMinTS_, lowPrice_);
      lowPrice_ = highPrice_;
      lowTS_ = highTS_;
      lastType_ = ExtremumLow;
    }
  }
  if (lowTS_ > highTS_ && lastType_ != ExtremumHigh) {
    const float fall = lowPrice_ * 100.0f / highPrice_ - 100.0f;
    if (negDeviation_ >= fall) {
      confirm(ExtremumHigh, highTS_, updateMaxTS_, highPrice_);
      highPrice_ = lowPrice_;
      highTS_ = lowTS_;
      lastType_ = ExtremumHigh;
    }
  }
}

void Extremum::confirm(ExtremumType type, int64_t ts, int64_t upTo, float price) {
  const bool low = type == ExtremumLow;
  float sW = 0;
  float sV = 0;
  float sD = 0;
  for (const CacheDataExtremum& e : cacheData_) {
    if (e.TS > upTo) continue;
    const float v = low ? e.VolumeS : e.VolumeB;
    sW += e.WeightPrice * v;
    sV += v;
    sD += e.VolumeB - e.VolumeS;
  }
  float weightPrice = 0;
  if (sV > 0.0f) {
    weightPrice = sW / sV;
  } else {
    sD = 0;
    sV = 0;
  }
  extremums_.push_back({ts, upTo, type, price, weightPrice, sD, sV});
  // The extremum's own minute starts the next leg.
  const auto keep = std::find_if(cacheData_.begin(), cacheData_.end(),
                                 [upTo](const CacheDataExtremum& e) { return e.TS >= upTo; });
  cacheData_.erase(cacheData_.begin(), keep);
}

void Extremum::recalc(std::span<const market::Candle> candles) {
  const std::span<const market::Candle> one[] = {candles};
  recalc(one);
}

void Extremum::recalc(std::span<const std::span<const market::Candle>> pieces) {
  reset();
  if (deviation_ == 0.0f) return;
  // A leg may span the whole history. Room taken once, up front, is committed only as it is
  // written; growing step by step would copy the leg and strand the old blocks.
  size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  cacheData_.reserve(total);
  for (const auto& piece : pieces) {
    for (const market::Candle& c : piece) {
      if (!c.IsEmpty()) update(c);
    }
  }
}

void Extremum::reset() {
  ++generation_;
  lastType_ = ExtremumNone;
  moved_ = false;
  highTS_ = -1;
  lowTS_ = -1;
  highPrice_ = 0;
  lowPrice_ = 0;
  extremums_.clear();
  cacheData_.clear();
  updateMaxTS_ = -1;
  updateMinTS_ = -1;
}

std::unique_ptr<Extremum> NewExtremum(float deviation) {
  return std::make_unique<Extremum>(deviation);
}

}  // namespace algo
