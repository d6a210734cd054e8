#pragma once
// The forecast engine: at every minute of a time grid it compares the |delta|-weighted price of
// a window of recent minutes with that of the window one grid step earlier, extrapolates one
// step ahead and gives a LONG, SHORT or no signal. Alternating signals make trade segments with
// a total profit; the tuning searches the grid anchor, the window depth and the reverse factor
// with the best profit.
//
// A pure engine: candles and settings come in, results go out. The caller stores a tuning's
// result (the done callback) and decides whether it still applies.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/algo/settings/settings.h"
#include "core/market/candle.h"
#include "modules/base/base.h"
#include "modules/runtime/context.h"
#include "modules/runtime/worker_pool.h"

namespace forecast {

enum SignalType : int32_t { SignalNone = 0, SignalLong = 1, SignalShort = 2 };

struct Signal {
  double TS = 0;           // grid minute, ms
  double Price = 0;        // close price of that minute
  double TargetTS = 0;     // TS + one grid step, ms
  double TargetPrice = 0;  // extrapolated price at TargetTS
  double Percent = 0;      // TargetPrice * 100 / Price - 100
  SignalType Type = SignalNone;
  bool DirFrom = false;  // the type disagrees with the signal's own extrapolation

  // n is the number of items drawn; from 30 on the short forms are used.
  std::string Label(int64_t n) const;
  std::string FromLabel(int64_t n) const;
  bool operator==(const Signal&) const = default;
};

// One trade segment, from the opening signal to the closing one.
struct Series {
  base::Line Line;
  double Percent = 0;            // result of the position opened at the segment's start
  SignalType Type = SignalNone;  // type of the closing signal

  std::string Label(int64_t n) const;
  bool operator==(const Series&) const = default;
};

// The working form of a candle list: one position per non-empty candle, in the order given
// (newest first).
struct ForecastCandlesSoA {
  std::vector<float> WeightPrices;
  std::vector<float> CumWeightPrices;  // weighted price of the window starting here
  std::vector<float> Deltas;           // BuyFlow - SellFlow
  std::vector<double> CumDeltas;       // delta sum of the window
  std::vector<int32_t> Timestamps;     // minutes since 1970
  std::vector<float> ClosePrices;

  size_t Size() const { return Timestamps.size(); }
};

ForecastCandlesSoA reverseCandlesToForecastCandlesSoA(std::span<const market::Candle> candles);
// Folds position i + k into position i, for every position that has one.
void forecastCandleDepthAccumulate(ForecastCandlesSoA& soa, int64_t k);
// Steps 1 ... depth - 1: windows of depth minutes (depth <= 1 leaves one-minute windows).
void forecastCandleDepthAccumulateByDepth(ForecastCandlesSoA& soa, int64_t depth);
// Back to one-minute windows.
void forecastCandleDepthReset(ForecastCandlesSoA& soa);
// Signals of the grid that runs down from anchorMin in steps of stepMs, oldest first, walking
// every position. A step <= 0 gives none.
std::vector<Signal> forecastCandlesToSignals(int64_t anchorMin, double reverse,
                                             const ForecastCandlesSoA& soa, int64_t stepMs);

class Forecast {
 public:
  // Called with the tuned settings, on a worker of the pool, before the engine is idle again.
  using TuningDone = std::function<void(const settings::ForecastPref&)>;

  Forecast(int64_t step, int64_t depth, int64_t id);
  Forecast(const Forecast&) = delete;
  Forecast& operator=(const Forecast&) = delete;

  // Grid step and look-back depth in minutes; the depth search covers 0 ... depth.
  void SetStepDepth(int64_t step, int64_t depth);

  int64_t StepMin() const;
  int64_t MaxDepthMin() const;
  int64_t StepTS() const;
  int64_t GetStepTS() const { return StepMin(); }  // minutes, despite the name
  int64_t ID() const { return id_; }

  bool IsWorking() const { return st_->isWorking.load(); }
  double ProgressBar() const { return st_->progressBar.load(); }
  double ProgressProfit() const { return st_->progressProfit.load(); }
  // Asks a running tuning to leave its depth search; it still delivers a result.
  void ForceStop();

  void ResetCache();
  // Empty while a tuning runs; otherwise the cached signals with TS >= fromTS, in order.
  std::vector<Signal> GetCacheSignals(double fromTS) const;

  // Recomputes the cached signals from one-minute candles (newest first) with the settings'
  // anchor, depth and reverse factor. Returns at once when the settings are empty, there are
  // no candles, another calculation runs or the cache already covers the candles.
  void CalcRealTime(const settings::ForecastPref& settings,
                    std::span<const market::Candle> candles);

  // Trade segments of alternating signals and their total percent after fee per segment.
  static std::pair<std::vector<Series>, double> CalcSeries(std::span<const Signal> signals,
                                                           double fee);

  // The fewest one-minute candles with which a tuning of the current step and depth can find a
  // profit: a start takes step + depth + 2 of them, a series three grid minutes (two signals
  // make one segment), 2 x step + 1. Saturates instead of overflowing.
  int64_t TuningCandlesNeeded() const;

  // Starts a tuning over one-minute candles (newest first) on pool and returns at once; true
  // when it started. Nothing starts while a tuning runs or when there are too few candles.
  // done receives the result, also after ForceStop; a cancelled ctx abandons the tuning
  // without a result.
  bool AutoTuning(std::span<const market::Candle> candles, double fee, runtime::WorkerPool& pool,
                  runtime::Context ctx, TuningDone done);

 private:
  struct Grid {
    int64_t stepMin = 0;
    int64_t stepTS = 0;
    int64_t maxDepthMin = 0;
  };
  // What the engine's tasks share with it; they keep it alive past the engine.
  struct Shared {
    std::atomic<bool> isWorking{false};
    std::atomic<bool> forceStop{false};
    std::atomic<bool> isRealTimeWorking{false};
    std::atomic<double> progressBar{0};
    std::atomic<double> progressProfit{0};
    // Orders a stop request against the end of the tuning it was meant for, so that a late
    // request cannot outlive that tuning and stop the next one.
    std::mutex stopMu;

    mutable std::mutex cacheMu;
    std::shared_ptr<const std::vector<Signal>> cacheSignalItems;
    int64_t lastStartMinUpdateTS = 0;
    int64_t lastEndMinUpdateTS = 0;
    // Raised whenever the cache is emptied, so a calculation that started before does not
    // store signals made with the old settings.
    uint64_t cacheGeneration = 0;

    void EmptyCache();
  };

  Grid grid() const;
  static void goFindBest(std::shared_ptr<Shared> st, Grid g, double fee,
                         std::shared_ptr<const ForecastCandlesSoA> soa, runtime::WorkerPool& pool,
                         const runtime::Context& ctx, const TuningDone& done);

  mutable std::mutex gridMu_;
  Grid grid_;
  const int64_t id_;
  std::shared_ptr<Shared> st_;
};

std::shared_ptr<Forecast> NewForecast(int64_t step, int64_t depth, int64_t id);

}  // namespace forecast
