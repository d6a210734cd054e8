#include "client/algo/extremum.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace algo {
namespace {

// Adds the minutes [p, end) to the running sums of the N anchors from `anchors` on, the sums
// held in registers for the run.
template <size_t N, class Anchor>
void AddRun(Anchor* anchors, const CacheDataExtremum* p, const CacheDataExtremum* end) {
  std::array<LegSums, N> s;
  for (size_t k = 0; k < N; ++k) s[k] = anchors[k].toEnd;
  for (; p != end; ++p) {
    const CacheDataExtremum e = *p;
    for (size_t k = 0; k < N; ++k) s[k].Add(e);
  }
  for (size_t k = 0; k < N; ++k) anchors[k].toEnd = s[k];
}

}  // namespace

Extremum::Extremum(float deviation, size_t foldAt)
    : deviation_(deviation), negDeviation_(-deviation), foldAt_(std::max<size_t>(foldAt, 2)) {
  extremums_.reserve(kRoom);
  cacheData_.reserve(kRoom);
}

void Extremum::update(const market::Candle& c) {
  if (deviation_ == 0.0f) return;
  if (!cacheData_.empty() && cacheData_.back().TS == c.OpenTs) {
    // The minute's earlier values may have moved a candidate or confirmed a swing that its
    // latest values do not: take it again from the state before it.
    rewind();
  } else {
    if (cacheData_.size() >= foldAt_) fold();
    undo_.lastType = lastType_;
    undo_.highTS = highTS_;
    undo_.lowTS = lowTS_;
    undo_.highPrice = highPrice_;
    undo_.lowPrice = lowPrice_;
    undo_.updateMaxTS = updateMaxTS_;
    undo_.updateMinTS = updateMinTS_;
    undo_.moved = moved_;
    undo_.extremums = extremums_.size();
    undo_.legCut = false;
  }

  if (cacheData_.empty() && anchors_.empty()) {
    highPrice_ = c.HighPrice;
    highTS_ = c.HighTs;
    lowPrice_ = c.LowPrice;
    lowTS_ = c.LowTs;
    cacheData_.emplace_back(c.OpenTs, c.WeightPrice, c.BuyFlow, c.SellFlow);
    updateMaxTS_ = c.OpenTs;
    updateMinTS_ = c.OpenTs;
    moved_ = true;
    return;
  }

  // Built in place: a copy of a fresh local costs a stalled load on every minute.
  cacheData_.emplace_back(c.OpenTs, c.WeightPrice, c.BuyFlow, c.SellFlow);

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

void Extremum::rewind() {
  lastType_ = undo_.lastType;
  highTS_ = undo_.highTS;
  lowTS_ = undo_.lowTS;
  highPrice_ = undo_.highPrice;
  lowPrice_ = undo_.lowPrice;
  updateMaxTS_ = undo_.updateMaxTS;
  updateMinTS_ = undo_.updateMinTS;
  moved_ = undo_.moved;
  extremums_.resize(undo_.extremums);
  if (undo_.legCut) {
    cacheData_.assign(undo_.cacheData.begin(), undo_.cacheData.end());
    anchors_ = undo_.anchors;
    undo_.legCut = false;
  } else {
    cacheData_.pop_back();
  }
}

void Extremum::confirm(ExtremumType type, int64_t ts, int64_t upTo, float price) {
  const bool low = type == ExtremumLow;
  // The leg's minutes through upTo. upTo is older than the leg (nothing to sum), an anchor of
  // the folded part, or one of the unfolded minutes.
  LegSums sums;
  size_t anchor = anchors_.size();
  const bool upToFolded = !anchors_.empty() && upTo < cacheData_.front().TS;
  if (upToFolded) {
    for (size_t i = 0; i < anchors_.size() && anchors_[i].entry.TS <= upTo; ++i) {
      sums = anchors_[i].from[0];
      anchor = i;
    }
  } else {
    if (!anchors_.empty()) sums = anchors_.front().toEnd;
    for (const CacheDataExtremum& e : cacheData_) {
      if (e.TS > upTo) continue;
      low ? sums.AddSell(e) : sums.AddBuy(e);
    }
  }
  const float sW = low ? sums.weightSell : sums.weightBuy;
  float sV = low ? sums.sell : sums.buy;
  float sD = sums.delta;
  float weightPrice = 0;
  if (sV > 0.0f) {
    weightPrice = sW / sV;
  } else {
    sD = 0;
    sV = 0;
  }
  extremums_.push_back({ts, upTo, type, price, weightPrice, sD, sV});
  // The newest minute may come again: keep the leg as it was before that minute.
  undo_.legCut = true;
  undo_.cacheData.assign(cacheData_.begin(), cacheData_.end() - 1);
  undo_.anchors = anchors_;
  // The extremum's own minute starts the next leg.
  if (upToFolded) {
    if (anchor == anchors_.size()) return;  // older than the leg: it stays whole
    anchors_.erase(anchors_.begin(), anchors_.begin() + static_cast<ptrdiff_t>(anchor));
    for (Anchor& a : anchors_) {
      a.from.erase(a.from.begin(), a.from.begin() + static_cast<ptrdiff_t>(anchor));
    }
    return;
  }
  anchors_.clear();
  const auto keep = std::find_if(cacheData_.begin(), cacheData_.end(),
                                 [upTo](const CacheDataExtremum& e) { return e.TS >= upTo; });
  cacheData_.erase(cacheData_.begin(), keep);
}

void Extremum::fold() {
  // Anchors that neither start the leg nor are named any more can never be read again.
  for (size_t k = anchors_.size(); k-- > 1;) {
    const int64_t at = anchors_[k].entry.TS;
    if (at == updateMinTS_ || at == updateMaxTS_) continue;
    anchors_.erase(anchors_.begin() + static_cast<ptrdiff_t>(k));
    for (size_t j = k; j < anchors_.size(); ++j) {
      anchors_[j].from.erase(anchors_[j].from.begin() + static_cast<ptrdiff_t>(k));
    }
  }
  const CacheDataExtremum* data = cacheData_.data();
  const size_t n = cacheData_.size();
  for (size_t i = 0; i < n;) {
    // Through the next minute that becomes an anchor: the first one of the leg, or one that
    // updateMinTS_ or updateMaxTS_ names.
    size_t j = i;
    if (!anchors_.empty()) {
      while (j < n && data[j].TS != updateMinTS_ && data[j].TS != updateMaxTS_) ++j;
    }
    const size_t stop = std::min(j + 1, n);
    switch (anchors_.size()) {
      case 0:
        break;
      case 1:
        AddRun<1>(anchors_.data(), data + i, data + stop);
        break;
      case 2:
        AddRun<2>(anchors_.data(), data + i, data + stop);
        break;
      case 3:
        AddRun<3>(anchors_.data(), data + i, data + stop);
        break;
      default:
        for (Anchor& a : anchors_) AddRun<1>(&a, data + i, data + stop);
        break;
    }
    if (j < n) {
      Anchor a{data[j], {}, {}};
      a.from.reserve(anchors_.size() + 1);
      for (const Anchor& earlier : anchors_) a.from.push_back(earlier.toEnd);
      a.toEnd.Add(data[j]);
      a.from.push_back(a.toEnd);
      anchors_.push_back(std::move(a));
    }
    i = stop;
  }
  cacheData_.clear();
}

void Extremum::recalc(std::span<const market::Candle> candles) {
  const std::span<const market::Candle> one[] = {candles};
  recalc(one);
}

void Extremum::recalc(std::span<const std::span<const market::Candle>> pieces) {
  reset();
  if (deviation_ == 0.0f) return;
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
  anchors_.clear();
  updateMaxTS_ = -1;
  updateMinTS_ = -1;
  undo_.extremums = 0;
  undo_.legCut = false;
}

std::unique_ptr<Extremum> NewExtremum(float deviation) {
  return std::make_unique<Extremum>(deviation);
}

}  // namespace algo
