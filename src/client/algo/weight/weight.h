#pragma once
// The weight store: one compact entry per stored one-minute candle of the active instrument
// (its minute, weighted price and delta) and three series over those entries: two dynamic
// moving averages (DMA1, DMA2), each over a fixed number of entries, and the absorb series,
// over the shortest run of recent entries whose flow reaches a threshold. Every series value
// is a price weighted by |delta| together with the summed delta of its window. Readers
// condense a time range into weight levels, smart merges and cluster zones.
//
// Pure: candles and settings in, copies of results out. Every public operation takes the
// store's mutex for its whole run, so the hub worker, history tasks and the main thread may
// call it concurrently; nothing here calls out while holding it.
//
// A window whose |delta| sum is zero has no price: its value is {NaN, 0}, and the readers
// never hand such a value out as a price (segments touching it and levels on it are left
// out). A minute whose flows are not finite numbers is kept without weight, and one whose
// weighted price is not finite also without a price.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <tuple>
#include <vector>

#include "client/algo/settings/settings.h"
#include "client/algo/weight/chunked_list.h"
#include "client/algo/weight/internal.h"
#include "client/algo/weight/level_runs.h"
#include "core/market/candle.h"
#include "modules/base/base.h"

namespace weight {

// Ten years of minutes: how far the lists are meant to grow without moving.
inline constexpr int64_t kTenYearsMinutes = 5'256'000;
// The minute of the time grid's anchor, Monday 1970-01-05 00:00 UTC.
inline constexpr int32_t kAnchorMinute = 5760;

// The entry records have no default member values so that unused room stays untouched;
// value-initialise them ({}) where a zero record is meant.
struct WeightTime {
  int32_t TSMin;  // OpenTs / 60000: minutes since 1970-01-01 00:00 UTC
};

struct WeightData {
  float WeightPrice;
  float Delta;  // BuyFlow - SellFlow
};

struct WeightDma {
  double WeightPrice;
  double Delta;
};

// One drawable segment of a series: from one sampled entry to the next, X the minute's close
// time in ms, Y the series' price; Delta is the series' delta at the right end.
struct DmaItem {
  base::Line Line;
  double Delta = 0;
  bool operator==(const DmaItem&) const = default;
};

struct WeightLevel {
  int64_t TS = 0;  // the entry's minute open time, Unix ms
  double Price = 0;
  double Delta = 0;
  bool IsLine = false;  // a run extreme; false for the crosshair and end-of-range levels
  bool operator==(const WeightLevel&) const = default;
};

// One merged run or time bucket.
struct Merge {
  int32_t TS = 0;  // minutes since 1970-01-01 00:00 UTC
  double WeightPrice = 0;
  double Delta = 0;
  bool operator==(const Merge&) const = default;
};

class Weight {
 public:
  Weight() = default;
  Weight(const Weight&) = delete;
  Weight& operator=(const Weight&) = delete;

  // Rebuilds the store from all candles, oldest first; empty candles are left out.
  void SetCandles(std::span<const market::Candle> candles);
  // The same over consecutive pieces of one candle list, in order.
  void SetCandles(std::span<const std::span<const market::Candle>> pieces);
  // Takes one live candle: replaces the last entry when it is the same minute, appends a
  // newer minute, ignores an older one and an empty one (as a rebuild does); then recomputes
  // the last value of each series.
  void AppendOrUpdateCandle(const market::Candle& c);

  // The two DMA series are twins 0 (DMA1) and 1 (DMA2) of the calls taking a twin.

  // Drawable segments of a series over [from, to] (Unix ms; `to` is cut at the current
  // time), at most 1,005 of them, oldest first. Empty while the series is incomplete.
  std::vector<DmaItem> GetDma(int twin, int64_t from, int64_t to) const;
  std::vector<DmaItem> GetDma1(int64_t from, int64_t to) const { return GetDma(0, from, to); }
  std::vector<DmaItem> GetDma2(int64_t from, int64_t to) const { return GetDma(1, from, to); }
  std::vector<DmaItem> GetAbsorb(int64_t from, int64_t to) const;

  // Setting changes that recompute their series.
  void RecalcDma(int twin, int64_t depth);
  void RecalcDma1(int64_t depth) { RecalcDma(0, depth); }
  void RecalcDma2(int64_t depth) { RecalcDma(1, depth); }
  void RecalcAbsorb(double threshold);
  void RecalcAbsorbIsQuote(bool isQuote);
  // Setting changes that take effect at the next SetCandles.
  void SetDma(int twin, int64_t depth);
  void SetDma1(int64_t depth) { SetDma(0, depth); }
  void SetDma2(int64_t depth) { SetDma(1, depth); }
  void SetAbsorb(double threshold);
  void SetAbsorbIsQuote(bool isQuote);

  // Up to ten run extremes of a series in [from, to], oldest first, then the crosshair's
  // level (when asked for and stored) and the level at the range's end. Empty while the
  // series is incomplete.
  std::vector<WeightLevel> GetDmaLevels(int twin, int64_t from, int64_t to, int64_t crossTS,
                                        bool showCrosshair) const;
  std::vector<WeightLevel> GetDma1Levels(int64_t from, int64_t to, int64_t crossTS,
                                         bool showCrosshair) const {
    return GetDmaLevels(0, from, to, crossTS, showCrosshair);
  }
  std::vector<WeightLevel> GetDma2Levels(int64_t from, int64_t to, int64_t crossTS,
                                         bool showCrosshair) const {
    return GetDmaLevels(1, from, to, crossTS, showCrosshair);
  }
  std::vector<WeightLevel> GetAbsorbLevels(int64_t from, int64_t to, int64_t crossTS,
                                           bool showCrosshair) const;

  // The three same-signed runs of [from, to] with the largest |delta|, largest first; tf is
  // the bucket width in minutes (1 = no buckets). Missing places are {0, 0, 0}.
  std::array<Merge, 3> GetSmartLevel(int64_t from, int64_t to, int64_t tf) const;
  // Adds the delta and quote delta of every entry in [from, to] to each item whose price
  // band strictly contains the entry's price; returns the items.
  std::vector<settings::ClusterItem> CalcClusterZones(
      int64_t from, int64_t to, std::vector<settings::ClusterItem> items) const;

  // Read-outs for tests and benchmarks.
  size_t Size() const;
  size_t Room() const;
  // The whole series with its first valid index, or none (-1 and empty) while incomplete.
  struct SeriesCopy {
    int64_t firstValid = -1;
    std::vector<WeightDma> values;
  };
  SeriesCopy DmaSeries(int twin) const;
  SeriesCopy Dma1Series() const { return DmaSeries(0); }
  SeriesCopy Dma2Series() const { return DmaSeries(1); }
  SeriesCopy AbsorbSeries() const;

 private:
  struct Range {
    int64_t lo = 0;
    int64_t hi = -1;
  };
  using Series = ChunkedList<WeightDma>;
  // One DMA twin's series: what a rebuild replaces of it.
  struct Dma {
    Series values;
    int64_t firstValid = 0;
    bool complete = false;
    internal::LiveBase live;
  };

  // The rebuild of SetCandles, on a store no one else sees yet; mu_ held.
  void fill(std::span<const std::span<const market::Candle>> pieces);
  // The three series from scratch with the current settings; mu_ held.
  void calcSeries();
  // What a rebuild replaces (every field but the settings and the lock), and the settings.
  auto data() { return std::tie(wTime_, wData_, dma_, wAbs_, lIdxAbsorb_, absorbComplete_); }
  auto settings() { return std::tie(dmaDepth_, absorbDepth_, absorbIsQuote_); }
  // Twin i's series from scratch with its depth; mu_ held.
  void calcDmaTwin(size_t i);
  bool calcDma(int64_t depth, int64_t& firstValid, Series& s, internal::LiveBase& live);
  bool calcAbsorb(double threshold, bool isQuote, int64_t& firstValid, Series& s);
  void calcDmaLastCandle(int64_t depth, Series& s, internal::LiveBase& live);
  void calcAbsorbLastCandle(double threshold, bool isQuote, Series& s);
  std::vector<DmaItem> getDma(int64_t from, int64_t to, int64_t firstValid, const Series& s,
                              bool absorb) const;
  Range getRangeIndicesOnePass(int32_t fromMin, int32_t toMin) const;
  std::vector<WeightLevel> getWeightLevel(int64_t from, int64_t to, int64_t crossTS,
                                          bool showCrosshair, int64_t firstValid, const Series& s,
                                          LevelRuns& runs) const;
  std::vector<Merge> getSmartMerge(int64_t from, int64_t to, int64_t tf) const;
  int64_t getCrocchairIdx(int32_t minute) const;
  SeriesCopy copySeries(bool complete, int64_t firstValid, const Series& s) const;

  mutable std::mutex mu_;
  ChunkedList<WeightTime> wTime_;
  ChunkedList<WeightData> wData_;
  std::array<Dma, 2> dma_;
  Series wAbs_;
  int64_t lIdxAbsorb_ = 0;
  std::array<int64_t, 2> dmaDepth_{};
  double absorbDepth_ = 0;
  bool absorbIsQuote_ = false;
  bool absorbComplete_ = false;
  // The level readers' runs of each series, kept between reads.
  mutable std::array<LevelRuns, 2> runsDma_;
  mutable LevelRuns runsAbs_;
};

std::shared_ptr<Weight> NewWeight();

}  // namespace weight
