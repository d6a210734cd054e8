// The automatic tuning: for VC, DC = 1 ... 20, VA, DA = 1.0, 1.5, ... 15.0 and the 29 WAP
// values, the series profit of the impulses found, the first best in the order of those loops.
//
// Why it is fast: a candle passes the VA thresholds up to some index, the DA thresholds up to
// another and the WAP values from a third on, so each (VC, DC) pair keeps only the candles that
// can be impulses at all, with those three indices. A VA row then walks the candles passing its
// VA, shrinking the list as DA grows, and feeds each candle into the series of every WAP value
// it passes. A threshold that drops no candle repeats the previous result, which cannot be
// strictly better, so it is skipped. The results are those of the plain walk, bit for bit.
//
// The pairs are the pool's work items. Each keeps its own first best; merged in pair order with
// a strictly-greater rule they give the plain walk's winner whatever the number of workers.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <memory>

#include "client/algo/impulse/calc.h"
#include "client/algo/impulse/impulse.h"
#include "modules/runtime/engine_claim.h"

namespace impulse {

namespace {

constexpr int64_t kPairs = kCountMax * kCountMax;
// WAP checks per VA row and in the whole grid.
constexpr int64_t kChecksPerRow = int64_t{kThresholdCount} * kWapCount;
constexpr double kChecksTotal = static_cast<double>(kTuningEvaluations * kWapCount);

// A candle is an impulse for the WAP values from the first that lets it in: the bounds
// 1 - wap fall and wap rises along the list.
constexpr bool WapsOrdered() {
  for (int w = 1; w < kWapCount; ++w) {
    if (!(kTuningWaps[w] > kTuningWaps[w - 1])) return false;
    if (!(1.0f - kTuningWaps[w] < 1.0f - kTuningWaps[w - 1])) return false;
  }
  return true;
}
static_assert(WapsOrdered());
static_assert(kWapCount <= 32 && std::size(kTuningWaps) == kWapCount);

// Thresholds in [0, kThresholdCount) that v passes (v > threshold); they form a prefix.
inline uint8_t Passed(float v) {
  int i = 0;
  while (i < kThresholdCount && v > ThresholdAt(i)) ++i;
  return static_cast<uint8_t>(i);
}

// A candle of one pair that is an impulse for some combination.
struct Rec {
  uint32_t waps = 0;  // bit w: an impulse at WAP value w
  uint8_t va = 0;     // passes VA indices [0, va)
  uint8_t da = 0;     // passes DA indices [0, da)
  ImpulseType type = ImpulseNone;
  double price = 0;
  double q = 0;  // price / 100
};

// The series of one WAP value, built one impulse at a time.
struct Series {
  ImpulseType anchor = ImpulseNone;
  double q0 = 0;
  double profit = 0;
};

struct PairBest {
  double profit = 0;  // only results above 0 count, as the grid's best starts at 0
  int va = -1;        // -1: nothing above 0
  int da = 0;
  int wap = 0;
};

}  // namespace

struct Tuning::Run {
  std::shared_ptr<Shared> st;
  runtime::WorkerPool* pool = nullptr;
  runtime::Context ctx;
  double fee = 0;
  std::vector<market::Candle> candles;  // newest first
  std::vector<uint32_t> bullWaps;       // per candle: WAP values at which it may be bullish
  std::vector<uint32_t> bearWaps;       // ... bearish
  Found onImprove;
  Found done;

  std::mutex mu;  // the merge below
  std::vector<PairBest> pairBest = std::vector<PairBest>(kPairs);
  std::vector<char> pairDone = std::vector<char>(kPairs, 0);
  size_t merged = 0;
  TuningResult best;

  void EvaluatePair(int64_t pair);
  // With mu held: folds the pair's best into the overall best; true when it improved.
  bool MergeLocked(size_t pair);
  void Finished(int64_t pair, const PairBest& b);
};

double Tuning::ProgressBar() const {
  return static_cast<double>(st_->checked.load()) / (kChecksTotal / 100);
}

Tuning::Tuning() : st_(std::make_shared<Shared>()) {}

void Tuning::ForceStop() {
  std::lock_guard<std::mutex> lock(st_->stopMu);
  if (st_->isWorking.load()) st_->forceStop.store(true);
}

bool Tuning::WaitIdle(int64_t boundMs) const {
  std::unique_lock<std::mutex> lock(st_->stopMu);
  return st_->idle.wait_for(lock, std::chrono::milliseconds(boundMs),
                            [this] { return !st_->isWorking.load(); });
}

bool Tuning::ImpulseAutoTuning(std::span<const market::Candle> candles,
                               const settings::ImpulsePref& settings, double fee,
                               runtime::WorkerPool& pool, runtime::Context ctx, Found onImprove,
                               Found done) {
  // WaitIdle sleeps on `idle` until the run lets the tuning go.
  auto claim = runtime::EngineClaim<Shared>::Take(st_, &st_->idle);
  if (!claim) return false;
  st_->checked.store(0);
  st_->progressProfit.store(0);

  auto run = std::make_shared<Run>();
  run->st = st_;
  run->pool = &pool;
  run->ctx = ctx;
  run->fee = fee;
  run->candles.assign(candles.begin(), candles.end());
  run->onImprove = std::move(onImprove);
  run->done = std::move(done);
  run->best.Settings = settings;
  run->best.Settings.Tuned = true;
  run->bullWaps.resize(candles.size());
  run->bearWaps.resize(candles.size());
  for (size_t i = 0; i < candles.size(); ++i) {
    const float cw = calc::CandleWap(candles[i]);
    uint32_t bull = 0;
    uint32_t bear = 0;
    for (int w = 0; w < kWapCount; ++w) {
      // The sign tests are the record's; here only the range tests.
      if (calc::IsBullish(cw, 1.0f - kTuningWaps[w], 1.0f, 1.0f)) bull |= 1u << w;
      if (calc::IsBearish(cw, kTuningWaps[w], -1.0f, -1.0f)) bear |= 1u << w;
    }
    run->bullWaps[i] = bull;
    run->bearWaps[i] = bear;
  }
  return pool.Submit([claim, run] { goFindBest(run); });
}

void Tuning::goFindBest(const std::shared_ptr<Run>& run) {
  run->pool->ParallelFor(kPairs, run->ctx, [&run](int64_t pair) { run->EvaluatePair(pair); });
  if (run->ctx.Done()) return;  // cancelled: no result
  std::lock_guard<std::mutex> lock(run->mu);
  // After a stop, pairs that ran may follow one that did not.
  for (size_t p = run->merged; p < static_cast<size_t>(kPairs); ++p) {
    if (run->pairDone[p]) run->MergeLocked(p);
  }
  run->st->progressProfit.store(run->best.Profit);
  if (run->done) run->done(run->best);
}

bool Tuning::Run::MergeLocked(size_t pair) {
  const PairBest& b = pairBest[pair];
  if (b.va < 0 || !(b.profit > best.Profit)) return false;
  best.Profit = b.profit;
  best.Settings.VC = static_cast<int64_t>(pair) / kCountMax + 1;
  best.Settings.DC = static_cast<int64_t>(pair) % kCountMax + 1;
  best.Settings.VA = static_cast<double>(ThresholdAt(b.va));
  best.Settings.DA = static_cast<double>(ThresholdAt(b.da));
  best.Settings.WAP = static_cast<double>(kTuningWaps[b.wap]);
  return true;
}

void Tuning::Run::Finished(int64_t pair, const PairBest& b) {
  std::lock_guard<std::mutex> lock(mu);
  pairBest[static_cast<size_t>(pair)] = b;
  pairDone[static_cast<size_t>(pair)] = 1;
  bool improved = false;
  while (merged < static_cast<size_t>(kPairs) && pairDone[merged]) {
    improved = MergeLocked(merged) || improved;
    ++merged;
  }
  if (!improved || ctx.Done()) return;
  st->progressProfit.store(best.Profit);
  if (onImprove) onImprove(best);
}

void Tuning::Run::EvaluatePair(int64_t pair) {
  if (st->forceStop.load() || ctx.Done()) return;
  const int64_t vc = pair / kCountMax + 1;
  const int64_t dc = pair % kCountMax + 1;
  const auto cache = impulseCalcCache(vc, dc, candles);

  // The candles that are an impulse for some combination, oldest first. cache[r] measures
  // candle cache.size() - r (newest first).
  std::vector<Rec> recs;
  for (size_t r = 0; r < cache.size(); ++r) {
    const ImpulsesCacheItem& it = cache[r];
    const size_t candle = cache.size() - r;
    Rec rec;
    if (it.CandleDelta > 0.0f && it.MADeltaTrend > 0.0f) {
      rec.type = ImpulseBullish;
      rec.waps = bullWaps[candle];
    } else if (it.CandleDelta < 0.0f && it.MADeltaTrend < 0.0f) {
      rec.type = ImpulseBearish;
      rec.waps = bearWaps[candle];
    }
    if (rec.waps == 0) continue;
    rec.va = Passed(it.MAVolumeAnomaly);
    rec.da = Passed(it.MAAbsDeltaAnomaly);
    if (rec.va == 0 || rec.da == 0) continue;
    rec.price = static_cast<double>(it.CandleClosePrice);
    rec.q = rec.price / 100;
    recs.push_back(rec);
  }

  PairBest found;
  Series series[kWapCount];
  std::vector<Rec> row;
  for (int va = 0; va < kThresholdCount; ++va) {
    // recs: the candles passing this VA.
    size_t before = recs.size();
    if (va > 0) {
      std::erase_if(recs, [va](const Rec& r) { return r.va <= va; });
    }
    // Unchanged: the row repeats the previous one. Empty: nothing but zero profits.
    if ((va == 0 || recs.size() != before) && !recs.empty()) {
      row = recs;
      for (int da = 0; da < kThresholdCount && !row.empty(); ++da) {
        before = row.size();
        if (da > 0) {
          std::erase_if(row, [da](const Rec& r) { return r.da <= da; });
          if (row.size() == before || row.empty()) continue;
        }
        std::fill(std::begin(series), std::end(series), Series{});
        for (const Rec& r : row) {
          for (uint32_t bits = r.waps; bits != 0; bits &= bits - 1) {
            Series& s = series[std::countr_zero(bits)];
            if (s.anchor == r.type) continue;
            if (s.anchor != ImpulseNone) {
              s.profit += calc::TradePercent(s.anchor, s.q0, r.price) - fee;
            }
            s.anchor = r.type;
            s.q0 = r.q;
          }
        }
        for (int w = 0; w < kWapCount; ++w) {
          if (series[w].profit > found.profit) found = PairBest{series[w].profit, va, da, w};
        }
      }
    }
    st->checked.fetch_add(kChecksPerRow);
    if (ctx.Done()) return;  // cancelled: the pair's result is not wanted
    if (st->forceStop.load()) break;
  }
  Finished(pair, found);
}

}  // namespace impulse
