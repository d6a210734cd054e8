#pragma once
// One zigzag tracker: turns the one-minute candle stream into confirmed swing highs and lows
// that alternate, each reversal at least `Deviation` percent, and weights every extremum by
// the flow of the leg that led to it (buy flow for a high, sell flow for a low).
//
// Not synchronised: the engine owns its trackers and serialises every access to them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/market/candle.h"

namespace algo {

enum ExtremumType : int32_t {
  ExtremumNone = 0,  // nothing confirmed yet
  ExtremumHigh = 1,
  ExtremumLow = 2,
};

struct ExtremumItem {
  int64_t TS = 0;          // time of the extreme price itself (the candle's HighTs or LowTs)
  int64_t CompleteTS = 0;  // OpenTs of the minute that made it
  ExtremumType Type = ExtremumNone;
  float Price = 0;
  float WeightPrice = 0;   // flow-weighted price of the leg that ended here
  float WeightDelta = 0;   // buy minus sell flow over that leg
  float WeightVolume = 0;  // the flow that weighted the price
  bool operator==(const ExtremumItem&) const = default;
};

// One minute of the current leg.
struct CacheDataExtremum {
  CacheDataExtremum() = default;
  // Spelled out so emplace_back builds it in place with every compiler, not only those that
  // take an aggregate from parentheses.
  CacheDataExtremum(int64_t ts, float weightPrice, float volumeB, float volumeS)
      : TS(ts), WeightPrice(weightPrice), VolumeB(volumeB), VolumeS(volumeS) {}

  int64_t TS = 0;  // the candle's OpenTs
  float WeightPrice = 0;
  float VolumeB = 0;
  float VolumeS = 0;
  bool operator==(const CacheDataExtremum&) const = default;
};

// Sums over a run of leg minutes, each added in leg order, so that reading them gives exactly
// what adding the same minutes one by one gives.
struct LegSums {
  float weightSell = 0;  // sum of WeightPrice * VolumeS
  float sell = 0;
  float weightBuy = 0;  // sum of WeightPrice * VolumeB
  float buy = 0;
  float delta = 0;  // sum of VolumeB - VolumeS
  void Add(const CacheDataExtremum& e) {
    weightSell += e.WeightPrice * e.VolumeS;
    sell += e.VolumeS;
    weightBuy += e.WeightPrice * e.VolumeB;
    buy += e.VolumeB;
    delta += e.VolumeB - e.VolumeS;
  }
  // One side only, for a sum read right away.
  void AddSell(const CacheDataExtremum& e) {
    weightSell += e.WeightPrice * e.VolumeS;
    sell += e.VolumeS;
    delta += e.VolumeB - e.VolumeS;
  }
  void AddBuy(const CacheDataExtremum& e) {
    weightBuy += e.WeightPrice * e.VolumeB;
    buy += e.VolumeB;
    delta += e.VolumeB - e.VolumeS;
  }
};

class Extremum {
 public:
  // Room reserved in both lists so that ordinary growth does not reallocate.
  static constexpr size_t kRoom = 10'080;

  // deviation in percent; 0 makes a tracker that ignores every candle. Once the leg holds
  // `foldAt` minutes, the older ones are folded into running sums (see fold).
  explicit Extremum(float deviation, size_t foldAt = kRoom);

  float Deviation() const { return deviation_; }
  ExtremumType LastType() const { return lastType_; }
  // Confirmed extremums, oldest first. Between two resets the list only grows, apart from its
  // last item while that was confirmed by the minute still forming (see Settled).
  const std::vector<ExtremumItem>& Extremums() const { return extremums_; }
  // How many of the first extremums the minute still forming can no longer take back.
  size_t Settled() const { return std::min(undo_.extremums, extremums_.size()); }
  // Counts the resets: results kept for the list are stale once it moved.
  uint64_t Generation() const { return generation_; }

  // Feeds one candle. A repeated minute takes the place of its earlier values: the tracker
  // goes back to where it stood before that minute and takes it again, so that it holds what
  // feeding every minute once, at its latest values, gives.
  void update(const market::Candle& c);
  // Resets, then feeds every candle that is not empty, in order.
  void recalc(std::span<const market::Candle> candles);
  // The same over consecutive pieces of one candle list, in order.
  void recalc(std::span<const std::span<const market::Candle>> pieces);
  // Forgets everything; the lists keep their room.
  void reset();

  // Read-outs of the running state.
  struct Candidate {
    float Price = 0;
    int64_t TS = -1;
    bool operator==(const Candidate&) const = default;
  };
  Candidate High() const { return {highPrice_, highTS_}; }
  Candidate Low() const { return {lowPrice_, lowTS_}; }
  int64_t UpdateMaxTS() const { return updateMaxTS_; }
  int64_t UpdateMinTS() const { return updateMinTS_; }
  // The leg's minutes, oldest first, since the last fold (the whole leg while it is shorter
  // than the fold size).
  const std::vector<CacheDataExtremum>& CacheData() const { return cacheData_; }
  // Minutes held for the leg: the unfolded ones and the folded ones kept as split points.
  size_t HeldMinutes() const { return cacheData_.size() + anchors_.size(); }

 private:
  // Appends the extremum ending the leg at `upTo`, weighted by the sell or buy flow, and
  // drops the leg's minutes before `upTo`.
  void confirm(ExtremumType type, int64_t ts, int64_t upTo, float price);
  // Folds every cached minute; runs as a new minute arrives, so none of them changes again.
  void fold();
  // Back to the state before the newest minute.
  void rewind();

  float deviation_;
  float negDeviation_;
  ExtremumType lastType_ = ExtremumNone;
  int64_t highTS_ = -1;
  int64_t lowTS_ = -1;
  float highPrice_ = 0;
  float lowPrice_ = 0;
  std::vector<ExtremumItem> extremums_;
  uint64_t generation_ = 0;
  int64_t updateMaxTS_ = -1;
  int64_t updateMinTS_ = -1;
  std::vector<CacheDataExtremum> cacheData_;
  // The folded part of the leg, older than every entry of cacheData_. A reversal sums the leg
  // from its first minute through updateMinTS_ or updateMaxTS_ and the next leg starts there;
  // both only move to a newer minute, so in the folded part only the leg's first minute and
  // the minutes they name at a fold are ever read again. Each such anchor keeps its minute,
  // the sums from every earlier anchor through it and the sums from it through the last
  // folded minute. anchors_[0] is the leg's first minute.
  struct Anchor {
    CacheDataExtremum entry;
    std::vector<LegSums> from;  // from[i]: anchors_[i] through this one
    LegSums toEnd;
  };
  std::vector<Anchor> anchors_;
  size_t foldAt_;
  bool moved_ = false;  // a candidate changed since the reversal tests last ran
  // The state before the newest minute. The leg is copied only when a reversal cuts it.
  struct Undo {
    ExtremumType lastType = ExtremumNone;
    int64_t highTS = -1;
    int64_t lowTS = -1;
    float highPrice = 0;
    float lowPrice = 0;
    int64_t updateMaxTS = -1;
    int64_t updateMinTS = -1;
    bool moved = false;
    size_t extremums = 0;
    bool legCut = false;
    std::vector<CacheDataExtremum> cacheData;  // without the newest minute
    std::vector<Anchor> anchors;
  };
  Undo undo_;
};

std::unique_ptr<Extremum> NewExtremum(float deviation);

}  // namespace algo
