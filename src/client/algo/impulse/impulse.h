#pragma once
// The impulse engine. An impulse is a candle whose volume and absolute delta stand out against
// the candles just before it, whose weighted price sits at the end of its range on the side of
// its delta, and whose delta agrees with the recent delta trend. Alternating impulses make a
// series of trades; the tuning searches the grid of thresholds whose series earns the most.
//
// A pure engine: candles (newest first) and settings come in, results go out. The caller
// fetches the candles, keeps the last marks and stores what a tuning found.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "client/algo/settings/settings.h"
#include "core/market/candle.h"
#include "modules/base/base.h"
#include "modules/runtime/context.h"
#include "modules/runtime/worker_pool.h"

namespace impulse {

enum ImpulseType : int32_t { ImpulseNone = 0, ImpulseBullish = 1, ImpulseBearish = 2 };

struct ImpulseItem {
  ImpulseType Type = ImpulseNone;
  double TS = 0;     // the candle's close time, ms
  double Price = 0;  // the candle's close price
  bool operator==(const ImpulseItem&) const = default;
};

// One trade between two alternating impulses.
struct ImpulseSeriesItem {
  ImpulseType Type = ImpulseNone;  // of the opening impulse: bullish a long, bearish a short
  double Percent = 0;
  base::Line line;  // from the opening impulse to the closing one (TS, Price)
  bool operator==(const ImpulseSeriesItem&) const = default;
};

// The measures of one candle, independent of the thresholds.
struct ImpulsesCacheItem {
  int64_t CandleTS = 0;  // close time
  float CandleClosePrice = 0;
  float CandleWap = 0;          // weighted price within the range: 0 at the low, 1 at the high
  float CandleDelta = 0;        // BuyFlow - SellFlow
  float MAVolumeAnomaly = 0;    // volume over the mean volume of the older window
  float MAAbsDeltaAnomaly = 0;  // |delta| over the mean |delta| of the older window
  float MADeltaTrend = 0;       // sum of the deltas of the older window
};

// The impulses of one WAP value.
struct MultyImpulseItem {
  float Wap = 0;
  float LongWap = 0;  // 1 - Wap
  std::vector<ImpulseItem> impulses;
};

// The 29 WAP values of the tuning, in its order.
inline constexpr float kTuningWaps[] = {0.01f, 0.02f,  0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f,
                                        0.09f, 0.1f,   0.11f, 0.12f, 0.13f, 0.14f, 0.15f, 0.16f,
                                        0.17f, 0.18f,  0.19f, 0.2f,  0.21f, 0.22f, 0.23f, 0.24f,
                                        0.25f, 0.275f, 0.3f,  0.4f,  0.5f};
inline constexpr int kWapCount = 29;
// VC and DC run 1 ... 20; VA and DA 1.0, 1.5, ... 15.0.
inline constexpr int64_t kCountMax = 20;
inline constexpr int kThresholdCount = 29;
inline constexpr float ThresholdAt(int i) { return 1.0f + 0.5f * static_cast<float>(i); }
// Evaluations of one tuning (VC x DC x VA x DA), each checking every WAP value.
inline constexpr int64_t kTuningEvaluations =
    kCountMax * kCountMax * kThresholdCount * kThresholdCount;

// The impulse time frame in ms: TFCount hours or minutes. 0 when it does not fit.
int64_t TimeFrameMs(const settings::ImpulsePref& p);

// Measures of candles k = 1 ... n - max(vc, dc) - 2 (the newest candle is never measured),
// oldest first. candles: newest first.
std::vector<ImpulsesCacheItem> impulseCalcCache(int64_t vc, int64_t dc,
                                                std::span<const market::Candle> candles);
// The impulses of the measures, oldest first.
std::vector<ImpulseItem> impulseCheckCache(std::span<const ImpulsesCacheItem> cache, float wap,
                                           float va, float da);
// The same rule for each WAP value, in one pass; one item per value, in the order given.
std::vector<MultyImpulseItem> impulseCheckCacheWaps(std::span<const float> waps, float va, float da,
                                                    std::span<const ImpulsesCacheItem> cache);
// Trades of alternating impulses.
std::vector<ImpulseSeriesItem> impulseCalcSeries(std::span<const ImpulseItem> impulses);
// Sum over the trades of (Percent - fee), in order.
double SeriesProfit(std::span<const ImpulseSeriesItem> series, double fee);

// The marks of the settings over candles of their time frame (newest first); none while the
// settings were never tuned.
std::vector<ImpulseItem> GetImpulse(std::span<const market::Candle> candles,
                                    const settings::ImpulsePref& settings);

// What a tuning found: the settings it started from with the best thresholds, and the
// profit of their series.
struct TuningResult {
  settings::ImpulsePref Settings;
  double Profit = 0;
};

// The automatic tuning over the grid of VC, DC, VA, DA and WAP values. One run at a time.
class Tuning {
 public:
  using Found = std::function<void(const TuningResult&)>;

  Tuning();
  Tuning(const Tuning&) = delete;
  Tuning& operator=(const Tuning&) = delete;

  // True from a start until the run has drained: no evaluation of it runs any more.
  bool IsWorking() const { return st_->isWorking.load(); }
  // Percent of the grid evaluated by the current or last run; reaches 100 at its end.
  double ProgressBar() const;
  // Best profit found so far by the current or last run.
  double ProgressProfit() const { return st_->progressProfit.load(); }
  // Asks a running tuning to end after the rows under way; it still delivers the best found.
  void ForceStop();
  // Waits up to boundMs of real time until no run is working; true when none is.
  bool WaitIdle(int64_t boundMs) const;

  // Starts a tuning over candles of the settings' time frame (newest first) on pool and
  // returns at once; false while a run is working. onImprove (may be empty) receives each
  // new best, in the order of the grid; done receives the result, also after ForceStop.
  // Both are called on a worker of the pool, before the tuning is idle again. Once ctx is
  // cancelled no call starts any more (one already under way completes) and the run drains
  // without a result.
  bool ImpulseAutoTuning(std::span<const market::Candle> candles,
                         const settings::ImpulsePref& settings, double fee,
                         runtime::WorkerPool& pool, runtime::Context ctx, Found onImprove,
                         Found done);

 private:
  // What the run's tasks share with the tuning; they keep it alive past it.
  struct Shared {
    std::atomic<bool> isWorking{false};
    std::atomic<bool> forceStop{false};
    std::atomic<int64_t> checked{0};  // WAP checks done: 29 per evaluation
    std::atomic<double> progressProfit{0};
    // Orders a stop request against the end of the run it was meant for, so that a late
    // request cannot stop the next run.
    std::mutex stopMu;
    std::condition_variable idle;  // with stopMu: isWorking was cleared
  };
  struct Run;
  static void goFindBest(const std::shared_ptr<Run>& run);

  std::shared_ptr<Shared> st_;
};

}  // namespace impulse
